#pragma once

#include <ostream>

namespace bm::qt {

// brindlemux --install-gnome-extension: copies the GNOME Shell extension
// this binary carries, in the form the installed GNOME Shell loads, into the
// user's extensions folder, names this binary as the one it serves, and
// enables it. It says whether it runs now or after a new login, and whether
// a tray host is there for the icon. Needs a QCoreApplication. The exit
// status: 0 once installed, 1 when it could not be.
int installGnomeExtension(std::ostream& out);

}  // namespace bm::qt
