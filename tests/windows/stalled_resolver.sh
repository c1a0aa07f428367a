#!/bin/sh
# Runs a command with 127.0.0.1 as its only name server, in a mount
# namespace of its own (the machine's /etc/resolv.conf is left alone). In the
# private network of scripts/test-windows.sh the native peer holds UDP port
# 53 there and never answers, so that a name lookup waits until the
# caller's resolve limit ends it; RGSYNC_STALLED_RESOLVER=1 tells the
# command so. Where either is missing, the command runs as it is.
#
#   stalled_resolver.sh COMMAND [ARGUMENT...]
set -eu

if [ "${RGSYNC_PEER_RESOLVER:-0}" = 1 ] && [ -f /etc/resolv.conf ] &&
  unshare --mount true 2>/dev/null; then
  conf=$(mktemp)
  trap 'rm -f "$conf"' EXIT
  echo "nameserver 127.0.0.1" > "$conf"
  status=0
  RGSYNC_STALLED_RESOLVER=1 unshare --mount sh -c \
    'mount --bind "$0" /etc/resolv.conf && exec "$@"' "$conf" "$@" || status=$?
  exit $status
fi
exec "$@"
