#include <gtest/gtest.h>

#include <QApplication>

// The desktop platform's pieces need a QApplication; the offscreen platform
// gives them one without a display. The X11 cases choose xcb instead. No
// session bus either: the tray would find the tray hosts of the desktop the
// tests run in; only the GNOME cases, in a session of their own, keep it.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("BRINDLEMUX_TEST_GNOME")) qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
