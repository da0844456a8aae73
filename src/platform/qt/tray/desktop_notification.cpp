#include "platform/qt/tray/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace bm::qt {

void notifyDesktop(const QString& summary, const QString& body) {
  const QString service = QStringLiteral("org.freedesktop.Notifications");
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Only one that runs already: starting one on demand could keep us waiting.
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(service)) return;
  auto notify = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"), service,
                                               QStringLiteral("Notify"));
  notify << QStringLiteral("Brindlemux") << 0u << QString() << summary << body << QStringList() << QVariantMap()
         << -1;
  bus.send(notify);
}

}  // namespace bm::qt
