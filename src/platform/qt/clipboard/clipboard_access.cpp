#include "platform/qt/clipboard/clipboard_access.h"

#include <cstdlib>

namespace bm::qt {

ClipboardAccess ClipboardAccess::find() {
  ClipboardAccess access;
  access.wayland = WaylandClipboard::connect(&access.missing);
  return access;
}

std::optional<std::string> ClipboardAccess::description() const {
  if (wayland) return "Wayland through " + std::string(wayland->protocolName());
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return std::nullopt;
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
