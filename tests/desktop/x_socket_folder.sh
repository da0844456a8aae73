# Sourced by the session scripts. X servers put their sockets in /tmp/.X11-unix,
# which XWayland uses only if root or its own user owns it. A server started
# first as nobody (sway, GNOME Shell) would make it nobody's, and every later
# XWayland of root's would fail: as root, make it what a booted system has.
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p /tmp/.X11-unix
  chown root:root /tmp/.X11-unix
  chmod 1777 /tmp/.X11-unix
fi
