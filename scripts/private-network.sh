#!/bin/sh
# Runs a command in a private network namespace whose only interface is a
# loopback of its own. The tests that must use the desktop app's discovery
# range, 127.0.0.1 ports 51000 to 51511 (the built module end to end, the
# reference service), run this way: no other program on the machine listens
# there, and such tests can run side by side.
#
#   scripts/private-network.sh COMMAND [ARGUMENT...]
#
# Needs root (or CAP_SYS_ADMIN), unshare (util-linux) and ip (iproute2).
# Without them it fails; it never runs the command on the machine's network.
set -eu

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGUMENT...]" >&2
  exit 2
fi

# Listing the tests of a GoogleTest program touches no network; CTest lists
# them when it builds the program, so that needs no privilege.
for argument in "$@"; do
  if [ "$argument" = "--gtest_list_tests" ]; then
    exec "$@"
  fi
done

if ! command -v ip >/dev/null 2>&1 || ! unshare --net true 2>/dev/null; then
  echo "private-network.sh: cannot make a private network namespace for $1" >&2
  echo "  (it needs root or CAP_SYS_ADMIN, unshare from util-linux and ip from iproute2;" >&2
  echo "  scripts/install-deps.sh installs the two). Tests that use the discovery range" >&2
  echo "  51000-51511 run only inside one, never on the machine's own network." >&2
  exit 1
fi

exec unshare --net sh -c 'ip link set lo up && exec "$@"' private-network "$@"
