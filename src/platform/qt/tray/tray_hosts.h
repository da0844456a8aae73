#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <functional>

class QDBusServiceWatcher;

namespace bm::qt {

// Whether the desktop has a tray to show an icon in, and of which kind: a
// StatusNotifierItem host (the watcher on the session bus, with a host
// registered) or an XEmbed system tray (the owner of the screen's manager
// selection). Tells when either comes or goes: panels start after the
// applications of a session, and restart.
class TrayHosts : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  enum class Kind { none, xembed, statusNotifier };

  // `x11` is Qt's own connection, or null where Qt does not run on X11.
  explicit TrayHosts(xcb_connection_t* x11);
  ~TrayHosts() override;

  // Asks the bus and the X server now.
  Kind present() const;
  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private slots:
  void statusNotifierHostRegistered();

 private:
  bool hasStatusNotifierHost() const;
  bool hasXEmbedTray() const;
  void watchXEmbedTray();
  void report();

  xcb_connection_t* x11_;
  xcb_atom_t traySelection_ = XCB_NONE;
  std::uint8_t xfixesEvents_ = 0;  // first XFixes event code; 0 where there is no XFixes
  QDBusServiceWatcher* watcher_ = nullptr;
  std::function<void()> changed_;
};

}  // namespace bm::qt
