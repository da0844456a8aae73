#include "platform/qt/tray/tray_hosts.h"

#include <xcb/xfixes.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/qt/tray/x11_screen.h"

namespace bm::qt {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

}  // namespace

TrayHosts::TrayHosts(xcb_connection_t* x11) : x11_(x11) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    watcher_ = new QDBusServiceWatcher(kWatcherService, bus,
                                       QDBusServiceWatcher::WatchForRegistration |
                                           QDBusServiceWatcher::WatchForUnregistration,
                                       this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { report(); });
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { report(); });
    // A watcher may run before any host does (KDE starts it apart from the panel).
    bus.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
                SLOT(statusNotifierHostRegistered()));
  }
  if (x11_) watchXEmbedTray();
}

TrayHosts::~TrayHosts() {
  if (xfixesEvents_) QCoreApplication::instance()->removeNativeEventFilter(this);
}

TrayHosts::Kind TrayHosts::present() const {
  if (hasStatusNotifierHost()) return Kind::statusNotifier;
  if (hasXEmbedTray()) return Kind::xembed;
  return Kind::none;
}

bool TrayHosts::hasStatusNotifierHost() const {
  if (!watcher_) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.interface()->isServiceRegistered(kWatcherService)) return false;
  auto ask = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  ask << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  // A watcher that does not answer at once is taken for none.
  const QDBusMessage reply = bus.call(ask, QDBus::Block, 500);
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

bool TrayHosts::hasXEmbedTray() const {
  if (traySelection_ == XCB_NONE) return false;
  ReplyPtr<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(x11_, xcb_get_selection_owner(x11_, traySelection_), nullptr), &std::free);
  return owner && owner->owner != XCB_NONE;
}

// The manager selection of the default screen, and XFixes telling each change of its owner.
void TrayHosts::watchXEmbedTray() {
  const auto screen = defaultX11Screen(x11_);
  if (!screen) return;
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen->number);
  ReplyPtr<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(x11_, xcb_intern_atom(x11_, 0, name.size(), name.c_str()), nullptr), &std::free);
  if (!atom) return;
  traySelection_ = atom->atom;

  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(x11_, &xcb_xfixes_id);
  // Qt has agreed on XFixes for this connection already, for its clipboard.
  if (!xfixes || !xfixes->present) return;
  xcb_xfixes_select_selection_input(x11_, screen->root, traySelection_,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  xcb_flush(x11_);
  xfixesEvents_ = xfixes->first_event;
  QCoreApplication::instance()->installNativeEventFilter(this);
}

bool TrayHosts::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != xfixesEvents_ + XCB_XFIXES_SELECTION_NOTIFY) return false;
  if (reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event)->selection != traySelection_) return false;
  // Qt's clipboard has nothing to do with the tray's selection.
  QMetaObject::invokeMethod(this, [this] { report(); }, Qt::QueuedConnection);
  return true;
}

void TrayHosts::statusNotifierHostRegistered() { report(); }

void TrayHosts::report() {
  if (changed_) changed_();
}

}  // namespace bm::qt
