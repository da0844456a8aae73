#!/bin/bash
# Runs a command in a headless Wayland session on the test compositor
# (tests/desktop/compositor), which offers the standard data-control protocol
# beside wlroots' own and hides wlroots' one from Brindlemux's processes (names
# starting "brindlemux"), as Plasma 6.5 offers only the standard one. The
# command runs as the caller, with WAYLAND_DISPLAY (a full path),
# XDG_RUNTIME_DIR (a folder of its own), DISPLAY (the compositor's XWayland)
# and BRINDLEMUX_TEST_COMPOSITOR=ext-only set. With TEST_COMPOSITOR_OFFERS=both
# it hides nothing, as sway 1.11 offers both (BRINDLEMUX_TEST_COMPOSITOR=both).
#
#   TEST_COMPOSITOR=PATH_TO_test_compositor with_test_compositor.sh COMMAND [ARGUMENT...]
set -u

if [ "${TEST_COMPOSITOR_OFFERS:-}" = both ]; then
  offers=both
  hide=()
else
  offers=ext-only
  hide=(--ext-only-for brindlemux)
fi

. "$(dirname "$0")/x_socket_folder.sh"
compositor=${TEST_COMPOSITOR:?TEST_COMPOSITOR names the test_compositor program}
runtime=$(mktemp -d /tmp/bm-compositor-run.XXXXXX)
chmod 700 "$runtime"
log="$runtime/compositor.log"

env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" WLR_RENDERER=pixman \
    "$compositor" "${hide[@]}" > "$log" 2>&1 &
compositor_pid=$!
# The compositor stops its XWayland itself.
finish() {
  kill "$compositor_pid" 2>/dev/null
  wait "$compositor_pid" 2>/dev/null
  rm -rf "$runtime" "${own_runtime:-}"
}
trap finish EXIT
trap 'exit 143' TERM INT

# It says "ready WAYLAND_DISPLAY=NAME DISPLAY=:N" once XWayland is up.
ready=
for _ in $(seq 400); do
  ready=$(grep -m1 '^ready ' "$log")
  [ -n "$ready" ] && break
  kill -0 "$compositor_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$ready" ]; then
  echo "the test compositor did not start:" >&2
  cat "$log" >&2
  exit 1
fi
socket=$(sed -n 's/.* WAYLAND_DISPLAY=\([^ ]*\).*/\1/p' <<< "$ready")
display=$(sed -n 's/.* DISPLAY=\([^ ]*\).*/\1/p' <<< "$ready")

# The command gets a runtime folder of its own (Qt wants one owned by its
# user) and reaches the socket by its full path. XWayland runs as the caller,
# whom it lets in.
own_runtime=$(mktemp -d /tmp/bm-run.XXXXXX)
chmod 700 "$own_runtime"
XDG_RUNTIME_DIR="$own_runtime" WAYLAND_DISPLAY="$runtime/$socket" DISPLAY="$display" \
    BRINDLEMUX_TEST_COMPOSITOR="$offers" "$@"
