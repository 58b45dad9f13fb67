#!/bin/bash
# Runs a command with a small, real file system at DIR: a tmpfs of SIZE
# mounted in a mount namespace of the command's own, so that nothing
# outside sees it and it goes when the command ends. Writes beyond its
# size fail with ENOSPC, which Wine reports as ERROR_DISK_FULL (112).
#
#   small-drive.sh DIR SIZE command [args...]
#
# Needs user namespaces (or root). Without them the command runs without
# the drive, and the tests that need it skip.
set -u
dir=$1 size=$2
shift 2
mkdir -p "$dir"
if unshare -rm true 2>/dev/null; then
    exec unshare -rm --propagation private sh -c \
        'mount -t tmpfs -o size="$1" gh-small "$0" && shift && exec "$@"' "$dir" "$size" "$@"
fi
echo "small-drive: no mount namespace; running without the small drive" >&2
exec "$@"
