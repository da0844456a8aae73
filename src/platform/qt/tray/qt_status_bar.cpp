#include "platform/qt/tray/qt_status_bar.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

#include "platform/qt/gnome_session.h"
#include "platform/qt/qt_main_loop.h"
#include "platform/qt/tray/desktop_notification.h"
#include "platform/qt/tray/menu_rendering.h"
#include "platform/qt/tray/transient_windows.h"
#include "platform/qt/tray/tray_hosts.h"

namespace bm::qt {

// The X11 tray icon is a small window of its own; name it for assistive
// technology and for tools that look for windows by name. Qt makes a new one
// each time a tray starts, without a name: each is named as it shows.
class TrayWindowNames : public QObject {
 public:
  TrayWindowNames() { QCoreApplication::instance()->installEventFilter(this); }

  void setName(const QString& name) {
    name_ = name;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (isTrayWindow(*widget)) applyTo(*widget);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType() && isTrayWindow(*static_cast<QWidget*>(watched)))
      applyTo(*static_cast<QWidget*>(watched));
    return false;
  }

 private:
  static bool isTrayWindow(const QWidget& widget) {
    return widget.objectName() == QLatin1String("QSystemTrayIconSys");
  }
  void applyTo(QWidget& widget) const {
    widget.setAccessibleName(name_);
    widget.setWindowTitle(name_);
  }

  QString name_;
};

namespace {

// Runs `shown` each time the watched menu shows on the screen.
class ShowWatcher : public QObject {
 public:
  ShowWatcher(QObject* parent, std::function<void()> shown) : QObject(parent), shown_(std::move(shown)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) shown_();
    return false;
  }

 private:
  std::function<void()> shown_;
};

}  // namespace

QtStatusButton::QtStatusButton() = default;
QtStatusButton::~QtStatusButton() = default;

void QtStatusButton::setImage(const Image& image) {
  image_ = image;
  if (!tray_) return;
  tray_->setIcon(iconFor(image));
  tray_->show();  // shown once it has something to show
  updateToolTip();
  windowNames_->setName(QString::fromStdString(image.accessibilityDescription()));
}

void QtStatusButton::setTitle(const std::string& title) {
  title_ = title;
  updateToolTip();
}

void QtStatusButton::attach(QSystemTrayIcon& tray) {
  tray_ = &tray;
  windowNames_ = std::make_unique<TrayWindowNames>();
  if (image_.isNull())
    updateToolTip();
  else
    setImage(image_);
}

void QtStatusButton::updateToolTip() {
  if (tray_) tray_->setToolTip(QString::fromStdString(title_.empty() ? image_.accessibilityDescription() : title_));
}

Rect QtStatusButton::screenGeometry() const {
  const QRect area = tray_ ? tray_->geometry() : QRect();
  return {static_cast<double>(area.x()), static_cast<double>(area.y()), static_cast<double>(area.width()),
          static_cast<double>(area.height())};
}

Rect QtStatusButton::bounds() const {
  const Rect area = screenGeometry();
  if (area.width <= 0 || area.height <= 0) return {0, 0, 22, 22};  // not docked yet
  return {0, 0, area.width, area.height};
}

QtStatusItem::QtStatusItem(QtMainLoop& loop, TrayHosts& hosts, TransientWindows& transients, Console& console)
    : loop_(loop),
      hosts_(hosts),
      transients_(transients),
      button_(std::make_unique<QtStatusButton>()),
      contextMenu_(std::make_unique<QMenu>()),
      popupMenu_(std::make_unique<QMenu>()),
      trackingBound_(new QTimer(contextMenu_.get())),
      settle_(new QTimer(contextMenu_.get())) {
  contextMenu_->setObjectName("BrindlemuxContextMenu");
  popupMenu_->setObjectName("BrindlemuxMenu");
  trackingBound_->setSingleShot(true);
  trackingBound_->setInterval(kDefaultTrackingBound);
  QObject::connect(trackingBound_, &QTimer::timeout, [this] { stopTracking(); });
  settle_->setSingleShot(true);
  settle_->setInterval(kSettleTime);
  QObject::connect(settle_, &QTimer::timeout, [this] {
    if (hosts_.present() != TrayHosts::Kind::none) dock();
  });
  watch(*contextMenu_);
  watch(*popupMenu_);

  hosts_.setChangeHandler([this] { hostsChanged(); });
  if (hosts_.present() != TrayHosts::Kind::none) {
    dock();
    return;
  }
  // Started at login there may be no terminal to read the line.
  const char* notice = inGnomeSession() ? kNoTrayNoticeOnGnome : kNoTrayNotice;
  console.printLine(notice);
  notifyDesktop(QStringLiteral("Brindlemux"), QString::fromUtf8(notice));
}

QtStatusItem::~QtStatusItem() {
  hosts_.setChangeHandler({});
  if (tray_) {
    tray_->hide();
    tray_->setContextMenu(nullptr);
  }
  if (tracking_) loop_.setTracking(false);
}

// Once made, the icon docks again by itself in a tray that restarts: Qt
// registers it with a new StatusNotifierItem watcher, and embeds it in a new
// XEmbed tray.
void QtStatusItem::hostsChanged() {
  hostSaysClosed_ = false;  // another host may not
  if (tray_) return;
  switch (hosts_.present()) {
    case TrayHosts::Kind::statusNotifier:
      dock();
      break;
    case TrayHosts::Kind::xembed:
      if (!settle_->isActive()) settle_->start();
      break;
    case TrayHosts::Kind::none:
      settle_->stop();
      break;
  }
}

void QtStatusItem::dock() {
  if (tray_) return;
  settle_->stop();
  tray_ = std::make_unique<QSystemTrayIcon>();
  // Hosts that speak StatusNotifierItem open only the context menu, on a
  // right click; it has to be Qt's, so that Qt exports it to them.
  tray_->setContextMenu(contextMenu_.get());
  QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
    transients_.closeAll();
    if (reason == QSystemTrayIcon::Trigger) open(QPoint());
    // On an XEmbed tray Qt has just shown the context menu, and this does
    // nothing; a host that does not draw menus itself asks for one so.
    if (reason == QSystemTrayIcon::Context) open(QCursor::pos());
  });
  // Exported now, its titles are written for the host.
  contextRendered_.reset();
  if (!tracking_) renderContextMenu();
  button_->attach(*tray_);
}

void QtStatusItem::watch(QMenu& menu) {
  // Emitted before the menu shows: when Qt pops the context menu up on an
  // XEmbed tray, when open() pops its menu up, and when a StatusNotifierItem
  // host asks for the menu over D-Bus.
  QObject::connect(&menu, &QMenu::aboutToShow, [this, &menu] {
    ++openings_;
    drawnHere_ = false;
    transients_.closeAll();
    if (std::exchange(prepared_, nullptr) != &menu && !prepare(menu)) {
      // Too late to stop Qt's own popup; take it down before it is used.
      QTimer::singleShot(0, &menu, [&menu] { menu.hide(); });
      return;
    }
    startTracking();
  });
  QObject::connect(&menu, &QMenu::aboutToHide, [this] {
    if (!drawnHere_) hostSaysClosed_ = true;
    closed();
  });
  QObject::connect(&menu, &QMenu::triggered, [this] { closed(); });
  // A menu we draw ourselves always says when it closes: no bound for it.
  menu.installEventFilter(new ShowWatcher(&menu, [this] {
    drawnHere_ = true;
    trackingBound_->stop();
  }));
}

// A host that never says its menu closed still passes on the chosen item,
// which may be in a submenu; each rendering makes new submenus.
void QtStatusItem::watchChoices(QMenu& menu) {
  for (QMenu* submenu : menu.findChildren<QMenu*>()) {
    if (submenu->property("watched").toBool()) continue;
    submenu->setProperty("watched", true);
    QObject::connect(submenu, &QMenu::triggered, [this] { closed(); });
  }
}

// Held-back timers resume after the chosen item's action, which Qt delivers
// right after the menu hides; then the context menu takes what they changed,
// so that a host that shows the menu it has before it asks for a fresh one
// shows it as it stands.
void QtStatusItem::closed() {
  QTimer::singleShot(0, contextMenu_.get(), [this, opening = openings_] {
    // Opened again meanwhile (a host may say "closed" and ask again at once).
    if (opening != openings_ || contextMenu_->isVisible() || popupMenu_->isVisible()) return;
    stopTracking();
    renderContextMenu();
  });
}

void QtStatusItem::setMenu(std::shared_ptr<Menu> menu) {
  menu_ = std::move(menu);
  contextRendered_.reset();
  // Once the caller has filled it in: a StatusNotifierItem host opens, on a
  // right click, only a menu that already has items, and asks for a fresh one
  // after.
  QTimer::singleShot(0, contextMenu_.get(), [this] {
    if (!tracking_) renderContextMenu();
  });
}

// A host may still name the items it was given: they stay while they would
// render the same (it asks for the menu twice), and one rendering longer
// (it says "closed" before "clicked").
void QtStatusItem::renderContextMenu() {
  if (!menu_) {
    contextMenu_->clear();
    contextRendered_.reset();
    return;
  }
  if (contextRendered_ && rendersAlike(*contextRendered_, *menu_)) return;
  renderMenuKeepingTheLast(*menu_, *contextMenu_);
  watchChoices(*contextMenu_);
  contextRendered_ = *menu_;
}

void QtStatusItem::setTrackingBound(std::chrono::milliseconds bound) { trackingBound_->setInterval(bound); }

// Asks the delegate, then renders; false when there is nothing to show.
bool QtStatusItem::prepare(QMenu& target) {
  if (menu_ && menu_->delegate()) menu_->delegate()->menuWillOpen(*menu_);
  if (&target == contextMenu_.get()) {
    renderContextMenu();
  } else if (menu_) {
    renderMenu(*menu_, target);
    watchChoices(target);
  } else {
    target.clear();
  }
  return !target.isEmpty();
}

// Until the menu shows on the screen, it may be a host's, which may never
// say it closed: recording must not stop for good. A host that has said so
// once is taken at its word.
void QtStatusItem::startTracking() {
  tracking_ = true;
  loop_.setTracking(true);
  if (hostSaysClosed_)
    trackingBound_->stop();
  else
    trackingBound_->start();
}

void QtStatusItem::stopTracking() {
  trackingBound_->stop();
  if (!std::exchange(tracking_, false)) return;
  loop_.setTracking(false);
}

// A menu of its own rather than the context menu, which Qt may have written
// for a StatusNotifierItem host.
void QtStatusItem::open(QPoint at) {
  if (contextMenu_->isVisible() || popupMenu_->isVisible() || !prepare(*popupMenu_)) return;
  if (at.isNull()) {
    const Rect icon = button_->screenGeometry();
    at = icon.width > 0 ? QPoint(static_cast<int>(icon.x), static_cast<int>(icon.y + icon.height)) : QCursor::pos();
  }
  prepared_ = popupMenu_.get();  // aboutToShow comes from inside popup()
  popupMenu_->popup(at);
  prepared_ = nullptr;
}

std::shared_ptr<StatusItem> QtStatusBar::statusItemWithLength(double) {
  return std::make_shared<QtStatusItem>(loop_, hosts_, transients_, console_);
}

}  // namespace bm::qt
