#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace bm::qt {

// Windows that close at the next click anywhere, like a transient popover.
// On X11 every mouse button pressed on the screen is seen as it happens (raw
// XInput 2 events on the root window): the click still goes to the window it
// was meant for, since nothing grabs the pointer. Elsewhere (XWayland sees no
// clicks in Wayland windows) they close when closeAll is called.
class TransientWindows : public QObject, public QAbstractNativeEventFilter {
 public:
  // `x11` is Qt's own connection, or null where Qt does not run on X11.
  explicit TransientWindows(xcb_connection_t* x11);
  ~TransientWindows() override;

  // From now until it hides, `window` closes at the next click.
  void add(QWidget& window);
  void closeAll();

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchClicks(bool watch);

  xcb_connection_t* x11_;
  xcb_window_t root_ = XCB_NONE;
  std::uint8_t xinputOpcode_ = 0;  // 0 where the server has no XInput 2
  bool watching_ = false;
  std::vector<QPointer<QWidget>> windows_;
};

}  // namespace bm::qt
