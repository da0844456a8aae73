#include "platform/qt/clipboard/clipboard_access.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <cstdlib>

#include "platform/qt/clipboard/shell_clipboard.h"
#include "platform/qt/gnome_session.h"

namespace bm::qt {

ClipboardAccess ClipboardAccess::find() {
  ClipboardAccess access;
  access.wayland = WaylandClipboard::connect(&access.missing);
  if (access.wayland) access.waylandReads = WaylandClipboard::connect(&access.missing);
  if (!access.waylandReads) access.wayland.reset();
  return access;
}

bool ClipboardAccess::throughGnomeShell() const {
  return !wayland && missing == WaylandClipboard::Missing::kDataControl && inGnomeSession();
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
    case WaylandClipboard::Missing::kDataControl: {
      if (!throughGnomeShell()) return "XWayland only (this Wayland session offers no data-control)";
      const auto* bus = QDBusConnection::sessionBus().interface();
      if (bus && bus->isServiceRegistered(ShellClipboard::kExtensionName))
        return "GNOME Shell through the Brindlemux extension";
      return "XWayland only (the Brindlemux GNOME Shell extension is not running)";
    }
    case WaylandClipboard::Missing::kConnection:
      return "XWayland only (the Wayland display does not answer)";
  }
  return std::nullopt;
}

}  // namespace bm::qt
