#pragma once

#include <xcb/xcb.h>

#include <optional>

namespace bm::qt {

// The X screen DISPLAY names (":0.1" is screen 1), as Qt uses it.
struct X11Screen {
  int number = 0;
  xcb_window_t root = XCB_NONE;
};
std::optional<X11Screen> defaultX11Screen(xcb_connection_t* connection);

}  // namespace bm::qt
