#pragma once

#include <QString>

namespace bm::qt {

// Shows a desktop notification where the session bus has a notification
// service, and does nothing elsewhere. It never waits for the service.
void notifyDesktop(const QString& summary, const QString& body);

}  // namespace bm::qt
