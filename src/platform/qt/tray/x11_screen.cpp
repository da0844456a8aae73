#include "platform/qt/tray/x11_screen.h"

#include <cstdlib>

namespace bm::qt {

std::optional<X11Screen> defaultX11Screen(xcb_connection_t* connection) {
  X11Screen screen;
  char* host = nullptr;
  int display = 0;
  if (xcb_parse_display(nullptr, &host, &display, &screen.number)) std::free(host);
  auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; roots.rem && i < screen.number; ++i) xcb_screen_next(&roots);
  if (!roots.rem) return std::nullopt;
  screen.root = roots.data->root;
  return screen;
}

}  // namespace bm::qt
