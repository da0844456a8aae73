#include "platform/qt/clipboard/clipboard_access.h"

#include <cstdlib>

namespace bm::qt {

ClipboardAccess ClipboardAccess::find() {
  ClipboardAccess access;
  access.wayland = WaylandClipboard::connect(&access.missing);
  return access;
}

std::optional<std::string> ClipboardAccess::description() const {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    // The application would not start there: its tray icon needs XWayland.
    if (wayland || missing != WaylandClipboard::Missing::kDisplay) return "none (this Wayland session has no XWayland)";
    return std::nullopt;
  }
  if (wayland) return "Wayland through " + std::string(wayland->protocolName());
  switch (missing) {
    case WaylandClipboard::Missing::kDisplay:
      return "X11";
    case WaylandClipboard::Missing::kDataControl:
      return "XWayland only (this Wayland session offers no data-control)";
    case WaylandClipboard::Missing::kConnection:
      return "XWayland only (the Wayland display does not answer)";
  }
  return std::nullopt;
}

}  // namespace bm::qt
