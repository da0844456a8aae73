#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <QPoint>

#include "platform/console.h"
#include "platform/status_item.h"

class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace bm::qt {

class QtMainLoop;
class TransientWindows;
class TrayHosts;
class TrayWindowNames;

// The status button as a tray icon. The tray shows an icon only (a fixed
// square), so a title is shown as the icon's tooltip. Until a tray is there
// it only keeps what it is given.
class QtStatusButton : public StatusButton {
 public:
  QtStatusButton();
  ~QtStatusButton() override;
  void setImage(const Image& image) override;
  const Image& image() const override { return image_; }
  void setTitle(const std::string& title) override;
  const std::string& title() const override { return title_; }
  Rect bounds() const override;
  // Where the icon is on the screen, in global coordinates; empty without a tray.
  Rect screenGeometry() const;
  // Shows the button as `tray` from now on.
  void attach(QSystemTrayIcon& tray);

 private:
  void updateToolTip();

  QSystemTrayIcon* tray_ = nullptr;
  std::unique_ptr<TrayWindowNames> windowNames_;  // made with the tray
  Image image_;
  std::string title_;
};

// A tray icon with its menu. Qt is given a context menu for the icon, because
// a StatusNotifierItem host opens only that one, on a right click; it is
// rendered whenever it is about to show, whoever opens it, unless it would
// render as it stands (a host may still name its items). A left click opens
// the same menu, rendered afresh into a menu of the item's own. The delegate
// hears menuWillOpen before each. Either click closes transient windows (the
// image preview) first.
//
// Qt settles once per process between a StatusNotifierItem host and an XEmbed
// tray, when the icon is made; so the icon is made only once a tray host is
// there, whenever that is. Until then capture goes on, and the user is told.
class QtStatusItem : public StatusItem {
 public:
  // How long timers wait for a host that draws the menu, until it has once
  // said that its menu closed.
  static constexpr std::chrono::milliseconds kDefaultTrackingBound{10'000};
  // How long a tray that turns up as XEmbed alone is given to show a
  // StatusNotifierItem host as well: a panel may start both, one after the other.
  static constexpr std::chrono::milliseconds kSettleTime{1'000};
  static constexpr const char* kNoTrayNotice =
      "No system tray is available: Brindlemux records in the background and shows its icon once a tray appears.";
  // GNOME draws no tray without its AppIndicator extension.
  static constexpr const char* kNoTrayNoticeOnGnome =
      "No system tray is available: Brindlemux records in the background and shows its icon once a tray appears. "
      "GNOME shows one with its AppIndicator extension (gnome-shell-extension-appindicator), once enabled.";

  QtStatusItem(QtMainLoop& loop, TrayHosts& hosts, TransientWindows& transients, Console& console);
  ~QtStatusItem() override;

  StatusButton* button() override { return button_.get(); }
  std::shared_ptr<Menu> menu() const override { return menu_; }
  void setMenu(std::shared_ptr<Menu> menu) override;
  // Opens the menu at a screen point; for a null point under the icon, or at
  // the pointer when the tray does not say where the icon is.
  void open(QPoint at);
  // The menu Qt opens on a right click, and exports to StatusNotifierItem hosts.
  QMenu& contextMenu() { return *contextMenu_; }
  // The menu open() shows.
  QMenu& popupMenu() { return *popupMenu_; }
  // Whether the tray icon has been made.
  bool docked() const { return tray_ != nullptr; }
  void setTrackingBound(std::chrono::milliseconds bound);

 private:
  void hostsChanged();
  void dock();
  void watch(QMenu& menu);
  void watchChoices(QMenu& menu);
  bool prepare(QMenu& target);
  void renderContextMenu();
  void closed();
  void startTracking();
  void stopTracking();

  QtMainLoop& loop_;
  TrayHosts& hosts_;
  TransientWindows& transients_;
  std::unique_ptr<QSystemTrayIcon> tray_;  // null until a tray host is seen
  std::unique_ptr<QtStatusButton> button_;
  std::unique_ptr<QMenu> contextMenu_;
  std::unique_ptr<QMenu> popupMenu_;
  QTimer* trackingBound_;  // owned by contextMenu_
  QTimer* settle_;         // owned by contextMenu_
  std::shared_ptr<Menu> menu_;
  std::optional<Menu> contextRendered_;  // what the context menu shows
  QMenu* prepared_ = nullptr;  // rendered by open(), not to be rebuilt by aboutToShow
  bool tracking_ = false;
  int openings_ = 0;
  bool drawnHere_ = false;       // the menu opened last showed on the screen here
  bool hostSaysClosed_ = false;  // the tray host has said that its menu closed
};

class QtStatusBar : public StatusBar {
 public:
  QtStatusBar(QtMainLoop& loop, TrayHosts& hosts, TransientWindows& transients, Console& console)
      : loop_(loop), hosts_(hosts), transients_(transients), console_(console) {}
  std::shared_ptr<StatusItem> statusItemWithLength(double length) override;

 private:
  QtMainLoop& loop_;
  TrayHosts& hosts_;
  TransientWindows& transients_;
  Console& console_;
};

}  // namespace bm::qt
