# shellcheck shell=bash
# apt-get for the set-up scripts, waiting for another package manager (a desktop's automatic updates, apt in a
# second terminal) rather than failing at once on its lock; sourced, not run.
#   apt_get WHO COMMAND...   runs apt-get COMMAND... (through sudo when not root); WHO starts the line said while
#                            it waits

# The locks apt and dpkg hold while they work: dpkg's (install, remove), the package lists' (update) and the
# downloaded archives' (install).
apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
apt_lock_wait=600

# apt_lock_held: whether another process holds one of apt's locks. apt and dpkg take POSIX locks on these files,
# which /proc/locks lists by device and inode for everyone to read, so no root and no extra tool is needed.
apt_lock_held() {
    local lock inode
    for lock in "${apt_locks[@]}"; do
        inode=$(stat -c %i "$lock" 2>/dev/null) || continue
        grep -Eq "[0-9a-f]+:[0-9a-f]+:$inode " /proc/locks 2>/dev/null && return 0
    done
    return 1
}

apt_get() {
    local who=$1 waited=0 as_root=()
    shift
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    if apt_lock_held; then
        echo "$who: waiting for another package manager to finish (up to $((apt_lock_wait / 60)) minutes)"
        # apt waits for dpkg's lock itself (DPkg::Lock::Timeout), but apt-get update gives up at once on the
        # package lists' lock: wait here for every lock, then let apt wait out any race for dpkg's.
        while apt_lock_held && [ "$waited" -lt "$apt_lock_wait" ]; do
            sleep 2
            waited=$((waited + 2))
        done
    fi
    "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=$((apt_lock_wait - waited > 60 ? apt_lock_wait - waited : 60)) "$@"
}
