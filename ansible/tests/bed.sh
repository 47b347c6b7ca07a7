# shellcheck shell=bash
# The test bed: booted Debian 12 hosts on this machine, reached over ssh.
# Sourced by ansible/tests/fleet; every function here runs inside the private
# mount namespace that script makes, so every mount below vanishes with it.
#
# Each host is systemd as PID 1 under systemd-nspawn with
#   - a user namespace (--private-users=SHIFT:65536): its root is not this
#     machine's root, so it can't reach this machine's kernel settings;
#   - its own mount namespace with a private tmpfs on /run/systemd (nspawn
#     keeps state there), and an overlay of the shared read-only base whose
#     upper directory lies on tmpfs: that directory is exactly what changed;
#   - its own cgroup (nspawn runs with --keep-unit in the caller's cgroup);
#   - a veth onto a bridge inside the network namespace the bed made; the
#     controller runs in that namespace too, so nothing of the bed reaches or
#     listens on this machine's network.

BED_SHIFT=$((0x6E000000))  # first id of the hosts' user namespace range
BED_NET=10.216.16         # the hosts' /24 inside the bed's network namespace
BED_PACKAGES=systemd,systemd-sysv,dbus,python3,python3-apt,openssh-server,sudo,tar,gzip,unzip,passwd,procps,iproute2,tzdata

bed_log() { printf 'fleet: %s\n' "$*" >&2; }
bed_die() { bed_log "$*"; exit 1; }

# What a RHEL-like target has and kordo's init expects, on top of minbase.
# (Its text is part of the cache key of the base.)
bed_customize() {
  local root=$1
  echo localhost >"$root/etc/hostname"
  printf '127.0.0.1 localhost\n::1 localhost\n' >"$root/etc/hosts"
  printf '#!/bin/sh\n# Runs once at the end of boot.\ntouch /var/lock/subsys/local\n' >"$root/etc/rc.local"
  chmod 0755 "$root/etc/rc.local"
  mkdir -p "$root/etc/selinux"
  printf 'SELINUX=enforcing\nSELINUXTYPE=targeted\n' >"$root/etc/selinux/config"
  chroot "$root" systemctl enable systemd-networkd.service ssh.service
  # Nothing to do in a container without consoles or hardware.
  chroot "$root" systemctl mask getty@tty1.service console-getty.service \
    systemd-timesyncd.service apt-daily.timer apt-daily-upgrade.timer 2>/dev/null || true
  rm -f "$root"/etc/ssh/ssh_host_*  # made per run (bed_prepare_base)
}

# The base root file system as a tarball in the build tree, made once with
# mmdebstrap from the archive apt uses (in a tmpfs: dpkg on disk is slow).
bed_base_tarball() {
  local cache_dir=$1 key tarball tmp
  key=$({ echo "$BED_PACKAGES"; declare -f bed_customize; } | sha256sum | cut -c1-16)
  tarball=$cache_dir/base-$key.tar
  if [[ -s $tarball ]]; then
    printf '%s\n' "$tarball"
    return
  fi
  mkdir -p "$cache_dir"
  tmp=$BED_DIR/mmdebstrap
  mkdir -p "$tmp"
  bed_log "making the base root file system (once; cached as $tarball)"
  { declare -f bed_customize; echo 'bed_customize "$1"'; } >"$tmp/customize.sh"
  if ! TMPDIR=$tmp timeout 900 mmdebstrap --quiet --variant=minbase --include="$BED_PACKAGES" \
    --customize-hook="bash '$tmp/customize.sh' \"\$1\"" \
    bookworm "$tmp/base.tar" >&2; then
    return 1
  fi
  rm -f "$cache_dir"/base-*.tar  # bases of earlier package lists
  mv "$tmp/base.tar" "$tarball.part" && mv "$tarball.part" "$tarball"
  rm -rf "$tmp"
  printf '%s\n' "$tarball"
}

# Unpacks the base into the bed's tmpfs, puts this run's ssh keys into it and
# shifts its owners into the hosts' id range once; it stays read-only after.
bed_prepare_base() {
  local tarball=$1 base=$BED_DIR/base
  mkdir -p "$base"
  tar -C "$base" --numeric-owner -xpf "$tarball" || return 1
  ssh-keygen -q -t ed25519 -N '' -C fleet-controller -f "$BED_DIR/id_ed25519" || return 1
  ssh-keygen -q -t ed25519 -N '' -C fleet-host -f "$base/etc/ssh/ssh_host_ed25519_key" || return 1
  install -d -m 0700 "$base/root/.ssh"
  install -m 0600 "$BED_DIR/id_ed25519.pub" "$base/root/.ssh/authorized_keys"
  (bed_exec_in_cgroup shift unshare --mount --propagation private -- bash -c '
    mount -t tmpfs -o mode=0755 fleet-run-systemd /run/systemd &&
      exec systemd-nspawn --private-users="$2:65536" --private-users-ownership=chown \
        --quiet --register=no --keep-unit --link-journal=no -D "$1" /bin/true
  ' bed-shift "$base" "$BED_SHIFT") || return 1
  bed_kill_cgroups shift
  [[ $(stat -c %u "$base/etc/passwd") == "$BED_SHIFT" ]] || bed_die "the base's owners were not shifted"
}

# The bridge inside a network namespace of the bed's own.
bed_network_up() {
  BED_NETNS=kordo-fleet-$$
  ip netns add "$BED_NETNS" || return 1
  ip -n "$BED_NETNS" link set lo up &&
    ip -n "$BED_NETNS" link add fleet0 type bridge &&
    ip -n "$BED_NETNS" addr add "$BED_NET.1/24" dev fleet0 &&
    ip -n "$BED_NETNS" link set fleet0 up
}

# bed_boot NAME INDEX: boots one host (in the background) at $BED_NET.(10+INDEX).
bed_boot() {
  local name=$1 index=$2 hdir=$BED_DIR/hosts/$1 cg
  mkdir -p "$hdir/upper" "$hdir/work" "$hdir/root"
  chown "$BED_SHIFT:$BED_SHIFT" "$hdir/upper"
  chmod 0755 "$hdir/upper"
  mount -t overlay -o "lowerdir=$BED_DIR/base,upperdir=$hdir/upper,workdir=$hdir/work" \
    "fleet-$name" "$hdir/root" || return 1
  # Written through the overlay: these are the host's own, so they show in
  # its upper directory and are left out when that is compared.
  mkdir -p "$hdir/root/etc/systemd/network"
  printf '[Match]\nName=host0\n\n[Network]\nAddress=%s.%d/24\n' "$BED_NET" $((10 + index)) \
    >"$hdir/root/etc/systemd/network/10-host0.network"
  chown -h "$BED_SHIFT:$BED_SHIFT" "$hdir/root/etc/systemd/network" "$hdir/root/etc/systemd/network/10-host0.network"
  # A shell that moves itself into the host's cgroups, its own mount
  # namespace and the bed's network namespace, then becomes nspawn.
  (bed_exec_in_cgroup "$name" unshare --mount --propagation private -- \
      nsenter --net="/run/netns/$BED_NETNS" -- bash -c '
        set -e
        mount -t tmpfs -o mode=0755 fleet-run-systemd /run/systemd
        exec systemd-nspawn --private-users="$3:65536" --private-users-ownership=off \
          --boot --register=no --keep-unit --console=read-only --link-journal=no \
          --network-bridge=fleet0 --machine="$1" -D "$2"
      ' bed-boot "$name" "$hdir/root" "$BED_SHIFT") >"$hdir/console.log" 2>&1 </dev/null &
  echo $! >"$hdir/pid"
}

# bed_exec_in_cgroup NAME COMMAND...: moves this shell into cgroups of its
# own and becomes COMMAND (nspawn with --keep-unit makes its payload and
# supervisor groups beside itself, so each nspawn needs a group to itself).
bed_exec_in_cgroup() {
  local name=$1 cg
  shift
  for cg in "${BED_CGROUP_ROOTS[@]}"; do
    mkdir -p "$cg/$name" && echo "$BASHPID" >"$cg/$name/cgroup.procs" || exit 1
  done
  exec "$@"
}

bed_kill_cgroups() {
  local cg
  for cg in "${BED_CGROUP_ROOTS[@]}"; do
    [[ -d $cg/$1 ]] && bed_kill_cgroup "$cg/$1"
  done
}

# Waits until the host's sshd answers a command (or the host died).
bed_wait_ssh() {
  local name=$1 addr=$2 tries=0
  while ((tries < 120)); do
    if ! kill -0 "$(<"$BED_DIR/hosts/$name/pid")" 2>/dev/null; then
      bed_log "host $name stopped while booting; its console:"
      tail -n 30 "$BED_DIR/hosts/$name/console.log" >&2
      return 1
    fi
    if bed_ssh "$addr" true 2>/dev/null; then return 0; fi
    sleep 0.5
    tries=$((tries + 1))
  done
  bed_log "host $name did not answer over ssh; its console:"
  tail -n 30 "$BED_DIR/hosts/$name/console.log" >&2
  return 1
}

bed_ssh() {
  local addr=$1
  shift
  ip netns exec "$BED_NETNS" ssh -i "$BED_DIR/id_ed25519" -o BatchMode=yes -o ConnectTimeout=3 \
    -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR "root@$addr" "$@"
}

# Stops every host: an orderly shutdown first (SIGTERM makes nspawn ask the
# host's systemd to power off), then whatever is left of its cgroup is killed.
bed_down() {
  local hdir pid cg name tries
  for hdir in "$BED_DIR"/hosts/*/; do
    [[ -f $hdir/pid ]] || continue
    kill -TERM "$(<"$hdir/pid")" 2>/dev/null
  done
  for hdir in "$BED_DIR"/hosts/*/; do
    [[ -f $hdir/pid ]] || continue
    pid=$(<"$hdir/pid")
    tries=0
    while kill -0 "$pid" 2>/dev/null && ((tries < 100)); do sleep 0.2; tries=$((tries + 1)); done
  done
  for cg in "${BED_CGROUP_ROOTS[@]}"; do
    for name in "$cg"/*/; do
      [[ -d $name ]] || continue
      bed_kill_cgroup "${name%/}"
    done
  done
  for hdir in "$BED_DIR"/hosts/*/; do
    [[ -f $hdir/pid ]] || continue
    wait "$(<"$hdir/pid")" 2>/dev/null
    mountpoint -q "$hdir/root" && umount -l "$hdir/root"
    rm -f "$hdir/pid"
  done
}

# Kills every process of a cgroup tree (deepest first) and removes it.
bed_kill_cgroup() {
  local dir=$1 sub pids tries=0
  for sub in "$dir"/*/; do
    [[ -d $sub ]] && bed_kill_cgroup "${sub%/}"
  done
  while pids=$(<"$dir/cgroup.procs") && [[ -n $pids ]] && ((tries < 50)); do
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null
    sleep 0.1
    tries=$((tries + 1))
  done
  rmdir "$dir" 2>/dev/null || bed_log "could not remove the cgroup $dir"
}
