#include "platform/qt/tray/menu_rendering.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <map>

#include "shared/qt_image_codec.h"

namespace bm::qt {
namespace {

QFont fontFor(const TextStyle& style, QFont font) {
  if (style.size == TextStyle::FontSize::small) font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
  if (style.weight == TextStyle::FontWeight::semibold) font.setWeight(QFont::DemiBold);
  return font;
}

// Qt matches the shortcuts of a parentless popup menu's actions against no
// window, so they would do nothing while the menu is open, the one time the
// app takes keys. The menu, and each open submenu, matches them itself.
class KeyEquivalents : public QObject {
 public:
  using QObject::QObject;

  static void installOn(QMenu& menu) {
    // By name: without Q_OBJECT, findChild<KeyEquivalents*> would match any child.
    static const QString name = QStringLiteral("KeyEquivalents");
    if (menu.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* filter = new KeyEquivalents(&menu);
    filter->setObjectName(name);
    menu.installEventFilter(filter);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Plain keys move through the menu and pick items by their letters.
    if (!(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))) return false;
    auto* open = qobject_cast<QMenu*>(watched);
    if (!open) return false;
    QMenu* root = open;
    while (auto* parent = qobject_cast<QMenu*>(root->parent())) root = parent;
    QAction* chosen = find(*root, QKeySequence(key->keyCombination()));
    if (!chosen) return false;
    for (QMenu* menu = open; menu; menu = qobject_cast<QMenu*>(menu->parent())) menu->hide();
    chosen->trigger();
    return true;
  }

 private:
  static QAction* find(const QMenu& menu, const QKeySequence& pressed) {
    for (QAction* action : menu.actions()) {
      if (!action->isEnabled() || !action->isVisible()) continue;
      if (action->menu()) {
        if (QAction* found = find(*action->menu(), pressed)) return found;
      } else if (!action->shortcut().isEmpty() && action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
        return action;
      }
    }
    return nullptr;
  }
};

// Titles are shown as written, and no letter of them becomes a key that
// chooses the item (a stray "c" must not clear the history). In DBusMenu
// labels, which Qt writes for a StatusNotifierItem host (`exported`), "_"
// marks a mnemonic and "&" is text; Qt 6.4 turns the first "&" into "_" and
// leaves "_" unescaped. So an exported title gets its "_" doubled and, when it
// holds a "&", a leading "&" before a zero-width space: the mnemonic falls on
// a character no key types, and the title's own "&" stay as they are.
QString menuText(QString title, bool exported) {
  if (!exported) return title.replace('&', QLatin1String("&&"));
  title.replace('_', QLatin1String("__"));
  return title.contains('&') ? title.prepend(QStringLiteral("&\u200B")) : title;
}

const char* const kRetired = "retired";

// Appends the items of `menu` to `target`, which holds no rendering but
// retired ones.
void appendItems(const Menu& menu, QMenu& target, bool exported) {
  KeyEquivalents::installOn(target);
  std::map<std::string, QActionGroup*> radioGroups;
  for (const MenuItem& item : menu.items()) {
    if (item.isSeparator()) {
      target.addSeparator();
      continue;
    }
    const auto& styled = item.attributedTitle();
    auto* action = target.addAction(menuText(QString::fromStdString(styled ? styled->text : item.title()), exported));
    if (styled) action->setFont(fontFor(styled->style, target.font()));
    action->setEnabled(item.isEnabled());
    if (!item.radioGroup().empty()) {
      QActionGroup*& group = radioGroups[item.radioGroup()];
      if (!group) group = new QActionGroup(&target);  // exclusive
      group->addAction(action);
      action->setCheckable(true);
    } else if (item.state() == MenuItemState::on) {
      action->setCheckable(true);
    }
    action->setChecked(item.state() == MenuItemState::on);
    if (!item.keyEquivalent().empty())
      action->setShortcut(QKeySequence(QString("Ctrl+") + QString::fromStdString(item.keyEquivalent()).toUpper()));
    if (!item.image().isNull()) action->setIcon(iconFor(item.image()));
    if (item.submenu()) {
      // Qt 6 gives a submenu its item's text as title(); its own title is
      // kept where assistive technology reads a popup's name.
      const QString submenuTitle = QString::fromStdString(item.submenu()->title());
      auto* submenu = new QMenu(submenuTitle, &target);
      submenu->setWindowTitle(submenuTitle);
      submenu->setAccessibleName(submenuTitle);
      appendItems(*item.submenu(), *submenu, exported);
      action->setMenu(submenu);
    }
    if (item.hasAction()) {
      QObject::connect(action, &QAction::triggered, [sender = item] { sender.action()(sender); });
    }
  }
}

// Takes the actions out of `target` and deletes them with their submenus and
// groups; with `retire`, only those retired before, and the others are
// retired: hidden, and kept.
void takeOutRendering(QMenu& target, bool retire) {
  for (QAction* action : target.actions()) {
    if (retire && !action->property(kRetired).toBool()) {
      action->setVisible(false);
      action->setProperty(kRetired, true);
      continue;
    }
    if (QMenu* submenu = action->menu()) submenu->deleteLater();
    delete action;
  }
  for (auto* group : target.findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly))
    if (group->actions().isEmpty()) delete group;
}

bool itemsRenderAlike(const MenuItem& a, const MenuItem& b) {
  const auto styled = [](const MenuItem& item) {
    const auto& title = item.attributedTitle();
    return title ? std::optional(std::pair(title->text, title->style)) : std::nullopt;
  };
  if (a.isSeparator() != b.isSeparator() || a.identifier() != b.identifier() || a.title() != b.title() ||
      styled(a) != styled(b) || a.isEnabled() != b.isEnabled() || a.hasAction() != b.hasAction() ||
      a.state() != b.state() || a.radioGroup() != b.radioGroup() || a.keyEquivalent() != b.keyEquivalent() ||
      a.image().isNull() != b.image().isNull() || a.image().symbolName() != b.image().symbolName() ||
      !a.submenu() != !b.submenu())
    return false;
  return !a.submenu() || rendersAlike(*a.submenu(), *b.submenu());
}

}  // namespace

QIcon iconFor(const Image& image) {
  if (image.symbolName() == "clipboard") return QIcon::fromTheme("clipboard", QIcon(":/icons/clipboard.svg"));
  const QImage pixels = toQImage(image);
  return pixels.isNull() ? QIcon() : QIcon(QPixmap::fromImage(pixels));
}

void renderMenu(const Menu& menu, QMenu& target) {
  takeOutRendering(target, /*retire=*/false);
  appendItems(menu, target, target.platformMenu() != nullptr);
}

void renderMenuKeepingTheLast(const Menu& menu, QMenu& target) {
  const bool exported = target.platformMenu() != nullptr;
  takeOutRendering(target, /*retire=*/exported);
  appendItems(menu, target, exported);
}

bool rendersAlike(const Menu& a, const Menu& b) {
  if (a.title() != b.title() || a.items().size() != b.items().size()) return false;
  for (size_t i = 0; i < a.items().size(); ++i)
    if (!itemsRenderAlike(a.items()[i], b.items()[i])) return false;
  return true;
}

}  // namespace bm::qt
