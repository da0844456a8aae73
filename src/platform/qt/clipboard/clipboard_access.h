#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/qt/clipboard/wayland_clipboard.h"

namespace bm::qt {

// Which clipboard this session gives the application: in a Wayland session
// the compositor's data-control, which shows every copy; else X11's, directly
// or, in a Wayland session without data-control, through XWayland.
struct ClipboardAccess {
  std::unique_ptr<WaylandClipboard> wayland;  // null: X11's
  std::unique_ptr<WaylandClipboard> waylandReads;  // a second connection, with `wayland`
  WaylandClipboard::Missing missing = WaylandClipboard::Missing::kDisplay;  // what kept Wayland's away

  static ClipboardAccess find();
  // Whether the clipboard goes through that extension (ShellClipboard).
  bool throughGnomeShell() const;
  // For a bug report: "X11", "Wayland through ext-data-control", "XWayland
  // only"; nullopt outside a desktop session. It asks the session bus
  // whether the GNOME Shell extension runs.
  std::optional<std::string> description() const;
};

}  // namespace bm::qt
