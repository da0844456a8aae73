#include "platform/qt/tray/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace bm::qt {

void notifyDesktop(const QString& summary, const QString& body) {
  const QString service = QStringLiteral("org.freedesktop.Notifications");
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  auto notify = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"), service,
                                               QStringLiteral("Notify"));
  notify << QStringLiteral("Brindlemux") << 0u << QString() << summary << body << QStringList() << QVariantMap()
         << -1;
  bus.send(notify);  // no waiting for a reply; the bus may start the service first
}

}  // namespace bm::qt
