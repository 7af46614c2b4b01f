#!/bin/sh
# Runs the given command in a mount namespace of its own, where it may mount
# small file systems that vanish with it and touch no mount of the machine.
# As root that takes a mount namespace alone; otherwise a user namespace as
# well, which some systems do not allow: then the tests are skipped (77).
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --mount "$@"
fi
if unshare --user --map-root-user --mount true 2>/dev/null; then
    exec unshare --user --map-root-user --mount "$@"
fi
echo "skipped: mounting a small file system takes root, or user namespaces, which this system does not allow" >&2
exit 77
