#include "platform/qt/qt_platform.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QStandardPaths>

#include "platform/qt/clipboard/clipboard_access.h"
#include "platform/qt/clipboard/copy_ceiling.h"
#include "platform/qt/clipboard/gnome_pasteboard.h"
#include "platform/qt/clipboard/qt_pasteboard.h"
#include "platform/qt/tray/qt_popover.h"
#include "platform/qt/clipboard/wayland_pasteboard.h"

namespace bm::qt {
namespace {

std::filesystem::path standardPath(QStandardPaths::StandardLocation location) {
  return QStandardPaths::writableLocation(location).toStdString();
}

// Only where Qt itself runs on X11.
xcb_connection_t* qtX11Connection(QApplication& app) {
  const auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Other platforms keep QClipboard alone.
std::unique_ptr<X11Clipboard> x11ClipboardOf(QApplication& app) {
  xcb_connection_t* connection = qtX11Connection(app);
  return connection ? X11Clipboard::connect(connection) : nullptr;
}

std::shared_ptr<X11OfferServer> x11OfferServerOf(QApplication& app) {
  return qtX11Connection(app) ? X11OfferServer::start() : nullptr;
}

// An X11 client on XWayland sees Wayland programs' copies only while one of
// its windows has focus; data-control shows them all.
std::unique_ptr<Pasteboard> desktopPasteboard(QApplication& app, ImageCodec& images, Console& console,
                                              const MimePasteboard::CopyCeiling& ceiling, CrashNote& crashNote) {
  const auto configured = [&](auto pasteboard) {
    pasteboard->setCopyCeiling(ceiling);
    pasteboard->setCrashNote(&crashNote);
    return pasteboard;
  };
  auto access = ClipboardAccess::find();
  if (access.wayland)
    return configured(
        std::make_unique<WaylandPasteboard>(std::move(access.wayland), std::move(access.waylandReads), images));
  if (access.throughGnomeShell()) {
    const auto offers = x11OfferServerOf(app);
    return configured(std::make_unique<GnomePasteboard>(
        std::make_unique<QtPasteboard>(*QApplication::clipboard(), images, x11ClipboardOf(app), offers),
        x11ClipboardOf(app), offers, *QApplication::clipboard(), images, console));
  }
  if (access.missing == WaylandClipboard::Missing::kDataControl)
    console.printLine(
        "This Wayland session gives background applications no clipboard access (no data-control, as on GNOME): "
        "Brindlemux records copies made in X11 programs, and copies Wayland programs make while an X11 window "
        "has focus.");
  else if (access.missing == WaylandClipboard::Missing::kConnection)
    console.printLine("Brindlemux cannot reach the Wayland display named by WAYLAND_DISPLAY: it records the X11 "
                      "clipboard only.");
  return configured(std::make_unique<QtPasteboard>(*QApplication::clipboard(), images, x11ClipboardOf(app),
                                                   x11OfferServerOf(app)));
}

}  // namespace

DesktopLocations DesktopLocations::fromEnvironment() {
  const auto data = standardPath(QStandardPaths::GenericDataLocation);
  const auto config = standardPath(QStandardPaths::GenericConfigLocation);
  return {data / "Brindlemux", config / "Brindlemux" / "Brindlemux.conf", config / "autostart" / "brindlemux.desktop"};
}

QtPlatform::QtPlatform(QApplication& app, const DesktopLocations& locations, std::string executable)
    : locations_(locations),
      application_(app),
      transients_(qtX11Connection(app)),
      trayHosts_(qtX11Connection(app)),
      statusBar_(mainLoop_, trayHosts_, transients_, console_),
      crashNote_(locations.baseDirectory / "CrashedCapture"),
      pasteboard_(desktopPasteboard(app, images_, console_,
                                    copyCeiling(maximumCopySizeMiB(locations.settingsFile, console_), console_),
                                    crashNote_)),
      defaults_(locations.settingsFile),
      loginItems_(locations.autostartEntry, std::move(executable)) {}

QtPlatform::~QtPlatform() { releaseProcessWide(); }

std::unique_ptr<Popover> QtPlatform::makePopover() { return std::make_unique<QtPopover>(transients_); }

}  // namespace bm::qt
