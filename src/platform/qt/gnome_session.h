#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace bm::qt {

// Whether this is a GNOME session ($XDG_CURRENT_DESKTOP, a list such as
// "ubuntu:GNOME"). Its shell has no data-control and no tray of its own:
// extensions give both.
inline bool inGnomeSession() {
  return QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).split(':').contains(QStringLiteral("GNOME"));
}

}  // namespace bm::qt
