#!/bin/sh
# Servers of Octave's parallel package on this one machine, for tests and
# benchmarks of hmmk_fit's 'Cluster' option.
#   scripts/loopback-cluster.sh start STATE N TOOLBOX   N servers; prints their addresses
#   scripts/loopback-cluster.sh stop STATE              stops them, removes everything made
# Needs root (network namespaces) and runs each server as the unprivileged
# user nobody, since octave-pserver refuses to run as root. The client of the
# package connects to the fixed ports 12501/12502 of each host, so each server
# gets a network namespace of its own, on a bridge with the client's side:
# addresses 10.254.S.2, 10.254.S.3, ... with S from this shell's pid. Each
# namespace has its own host name (the server's pid file is named after it)
# and its own hosts file (ip netns exec mounts /etc/netns/NAME/hosts), in
# which this machine's name is the bridge's address, so that the servers
# reach the client and each other. TOOLBOX (a build's Octave folder) is
# copied into STATE, where nobody can read it. Fresh namespaces every start:
# the server binds its ports without SO_REUSEADDR. The routes acknowledge at
# once (quickack): with delayed acknowledgements each small message of the
# package waited about 44 ms (docs/scaling-out.md); HMMK_QUICKACK=0 keeps
# the kernel's default, to compare.
set -eu
what=$1
state=$2

stop() {
  [ -f "$state/names" ] || return 0
  tag=$(cat "$state/tag")
  i=1
  for name in $(cat "$state/names"); do
    ip link del ${tag}v$i 2>/dev/null || true
    i=$((i + 1))
    pidfile=/tmp/.octave-$name.pid
    if [ -f "$pidfile" ]; then
      pid=$(cat "$pidfile")
      # The server and the Octave processes it started for its clients.
      children=$(ps -o pid= --ppid "$pid" 2>/dev/null || true)
      kill "$pid" $children 2>/dev/null || true
      rm -f "$pidfile"
    fi
    ip netns del "$name" 2>/dev/null || true
    rm -rf "/etc/netns/$name"
  done
  ip link del "${tag}br" 2>/dev/null || true
  rm -f "$state/names"
}

case $what in
  start)
    n=$3
    toolbox=$4
    [ "$(id -u)" = 0 ] || { echo "loopback-cluster.sh: needs root (network namespaces)" >&2; exit 77; }
    for tool in ip runuser /usr/libexec/octave-pserver; do
      command -v $tool >/dev/null || { echo "loopback-cluster.sh: $tool is missing" >&2; exit 1; }
    done
    mkdir -p "$state"
    chmod 755 "$state"
    rm -rf "$state/toolbox"
    cp -r "$toolbox" "$state/toolbox"
    chmod -R a+rX "$state/toolbox"
    s=$(( $$ % 250 + 1 ))
    tag=hk$s
    echo $tag > "$state/tag"
    : > "$state/names"
    trap 'stop' EXIT
    ip link add "${tag}br" type bridge
    ip addr add 10.254.$s.1/24 dev "${tag}br"
    ip link set "${tag}br" up
    quickack=${HMMK_QUICKACK:-1}
    ip route change 10.254.$s.0/24 dev "${tag}br" proto kernel scope link src 10.254.$s.1 quickack $quickack
    hosts=$(printf '127.0.0.1 localhost\n10.254.%s.1 %s\n' $s "$(hostname)")
    i=1
    while [ $i -le "$n" ]; do
      hosts="$hosts
10.254.$s.$((i + 1)) ${tag}s$i"
      i=$((i + 1))
    done
    i=1
    while [ $i -le "$n" ]; do
      name=${tag}s$i
      echo $name >> "$state/names"
      ip netns add $name
      ip link add ${tag}v$i type veth peer name eth0 netns $name
      ip link set ${tag}v$i master "${tag}br" up
      ip -n $name addr add 10.254.$s.$((i + 1))/24 dev eth0
      ip -n $name link set eth0 up
      ip -n $name route change 10.254.$s.0/24 dev eth0 proto kernel scope link src 10.254.$s.$((i + 1)) \
        quickack $quickack
      ip -n $name link set lo up
      mkdir -p /etc/netns/$name
      echo "$hosts" > /etc/netns/$name/hosts
      mkdir -p "$state/home$i"
      chown nobody "$state/home$i"
      ip netns exec $name unshare --uts sh -c "hostname $name; cd '$state/home$i'; \
        runuser -u nobody -- env HOME='$state/home$i' /usr/libexec/octave-pserver \
          --octave-binary=/usr/bin/octave-cli --no-auth" >/dev/null
      i=$((i + 1))
    done
    # Each server has written its pid file and listens once it is up.
    for name in $(cat "$state/names"); do
      tries=0
      until [ -f /tmp/.octave-$name.pid ] && ip netns exec $name ss -ltn 2>/dev/null | grep -q ':12502 '; do
        tries=$((tries + 1))
        [ $tries -le 100 ] || { echo "loopback-cluster.sh: the server in $name did not start" >&2; exit 1; }
        sleep 0.1
      done
    done
    trap - EXIT
    i=1
    while [ $i -le "$n" ]; do
      echo 10.254.$s.$((i + 1))
      i=$((i + 1))
    done
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start STATE N TOOLBOX | stop STATE" >&2
    exit 2
    ;;
esac
