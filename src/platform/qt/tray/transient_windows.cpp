#include "platform/qt/tray/transient_windows.h"

#include <xcb/xinput.h>

#include <QCoreApplication>
#include <QEvent>
#include <utility>

#include "platform/qt/tray/x11_screen.h"

namespace bm::qt {
namespace {

// Scroll wheels report themselves as buttons 4 to 7; scrolling is no click.
bool isScroll(std::uint32_t button) { return button >= 4 && button <= 7; }

}  // namespace

TransientWindows::TransientWindows(xcb_connection_t* x11) : x11_(x11) {
  if (!x11_) return;
  const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(x11_, &xcb_input_id);
  // Qt has agreed on XInput 2 for this connection already (a second, other
  // version would be refused); raw events reach the root window whatever
  // grabs the pointer.
  if (!xinput || !xinput->present) return;
  const auto screen = defaultX11Screen(x11_);
  if (!screen) return;
  root_ = screen->root;
  xinputOpcode_ = xinput->major_opcode;
  QCoreApplication::instance()->installNativeEventFilter(this);
}

TransientWindows::~TransientWindows() {
  if (xinputOpcode_) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TransientWindows::add(QWidget& window) {
  for (const auto& known : windows_)
    if (known == &window) return;
  windows_.emplace_back(&window);
  window.installEventFilter(this);
  watchClicks(true);
}

void TransientWindows::closeAll() {
  const auto windows = std::exchange(windows_, {});
  for (const auto& window : windows)
    if (window) window->hide();
  watchClicks(false);
}

bool TransientWindows::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide) {
    std::erase_if(windows_, [watched](const QPointer<QWidget>& window) { return !window || window == watched; });
    watched->removeEventFilter(this);
    if (windows_.empty()) watchClicks(false);
  }
  return false;
}

// Only while a window waits for a click: every press on the screen wakes us.
void TransientWindows::watchClicks(bool watch) {
  if (!xinputOpcode_ || watching_ == watch) return;
  watching_ = watch;
  struct {
    xcb_input_event_mask_t header;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, watch ? std::uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0u};
  xcb_input_xi_select_events(x11_, root_, 1, &mask.header);
  xcb_flush(x11_);
}

bool TransientWindows::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
  auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
  if (generic->extension != xinputOpcode_ || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS) return false;
  // Ours alone: Qt selects no raw events and has nothing to do with them.
  if (!isScroll(reinterpret_cast<xcb_input_raw_button_press_event_t*>(event)->detail)) closeAll();
  return true;
}

}  // namespace bm::qt
