#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <functional>
#include <vector>

#include "shared/qt_image_codec.h"
#include "platform/qt/qt_main_loop.h"
#include "platform/qt/tray/qt_popover.h"
#include "platform/qt/tray/qt_status_bar.h"
#include "platform/qt/tray/transient_windows.h"
#include "platform/qt/tray/tray_hosts.h"
#include "platform/sim/sim_services.h"

namespace bm::qt {
namespace {

class QtPopoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QImage wide(400, 100, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    popover.setContentSize({200, 200});
    popover.setImage(fromQImage(wide), ImageScaling::proportionallyUpOrDown);
  }
  QWidget* window() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == "BrindlemuxPopover" && widget->isVisible()) return widget;
    return nullptr;
  }
  void show() { popover.showRelativeTo(button.bounds(), button, RectEdge::minY); }

  QtMainLoop loop;
  TransientWindows transients{nullptr};
  TrayHosts hosts{nullptr};
  sim::SimConsole console;
  QtStatusBar bar{loop, hosts, transients, console};
  std::shared_ptr<StatusItem> item = bar.statusItemWithLength(StatusBar::kVariableLength);
  StatusButton& button = *item->button();
  QtPopover popover{transients};
};

TEST_F(QtPopoverTest, ShowsTheImageScaledIntoItsSizeUntilClosed) {
  EXPECT_FALSE(popover.isShown());
  show();
  ASSERT_TRUE(popover.isShown());
  QWidget* shown = window();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->size(), QSize(200, 200));
  const QLabel* label = shown->findChild<QLabel*>();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->pixmap().size(), QSize(200, 50));  // proportional, up or down
  popover.close();
  EXPECT_FALSE(popover.isShown());
}

// Whichever way the menu opens, the preview goes first: it never stands in
// the way of the menu, nor covers it.
TEST_F(QtPopoverTest, ATransientPopoverClosesWhenTheMenuOpens) {
  auto menu = std::make_shared<Menu>();
  menu->addItemWithTitle("entry", [](const MenuItem&) {}, "");
  item->setMenu(menu);
  auto& tray = static_cast<QtStatusItem&>(*item);
  const std::vector<std::pair<const char*, std::function<void()>>> openings = {
      {"a host asks for the menu", [&] { emit tray.contextMenu().aboutToShow(); }},
      {"Qt pops the context menu up", [&] { tray.contextMenu().popup(QPoint(10, 10)); }},
      {"a left click", [&] { tray.open(QPoint()); }},
  };
  for (const auto& [name, open] : openings) {
    SCOPED_TRACE(name);
    for (const PopoverBehavior behavior : {PopoverBehavior::applicationDefined, PopoverBehavior::transient}) {
      popover.setBehavior(behavior);
      show();
      open();
      EXPECT_EQ(popover.isShown(), behavior != PopoverBehavior::transient);
      tray.contextMenu().hide();
      tray.popupMenu().hide();
      emit tray.contextMenu().aboutToHide();
      popover.close();
    }
  }
}

// Where the tray does not say where its icon is (a StatusNotifierItem host),
// the popover goes under the pointer, or above it, and stays on the screen.
TEST_F(QtPopoverTest, WithoutTheIconsPlaceItOpensAtThePointer) {
  ASSERT_EQ(static_cast<QtStatusButton&>(button).screenGeometry().width, 0);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    QPoint pointer;
    QPoint topLeft;
  };
  const std::vector<Case> cases = {
      {"centred under it", {400, 100}, {300, 100}},
      {"above it near the bottom", {400, screen.bottom() - 50}, {300, screen.bottom() - 250}},
      {"kept on the screen at the right", {screen.right() - 10, 100}, {screen.right() - 200, 100}},
      {"kept on the screen at the left", {20, 100}, {screen.left(), 100}},
  };
  for (const Case& place : cases) {
    SCOPED_TRACE(place.name);
    QCursor::setPos(place.pointer);
    show();
    ASSERT_TRUE(window());
    EXPECT_EQ(window()->geometry().topLeft(), place.topLeft);
    popover.close();
  }
}

}  // namespace
}  // namespace bm::qt
