#!/bin/sh
# WHO.BAT: who is on line, read from NODES.ZK (a 4-byte header, then one
# 108-byte record per node: in session, user name, city, level, activity).
# A door of the demo board: it writes to its standard output, which the node
# relays to the caller, and reads the caller's keys from its standard input.
nodes=NODES.ZK
byte() { od -An -tu1 -j "$1" -N1 "$nodes" | tr -d ' '; }
# A Pascal string: its length byte at $1, the characters after it.
text() {
  len=$(byte "$1")
  [ "${len:-0}" -gt "$2" ] && len=$2
  dd if="$nodes" bs=1 skip=$(($1 + 1)) count="${len:-0}" 2>/dev/null
}

printf '\033[2J\033[1;1H\033[1;33m  Who is on line\033[0m\r\n\r\n'
printf '\033[1;37m  Node  Caller                          Doing\033[0m\r\n'
size=$(wc -c <"$nodes" 2>/dev/null || echo 0)
count=$(((size - 4) / 108))
i=0
shown=0
while [ "$i" -lt "$count" ]; do
  at=$((4 + i * 108))
  if [ "$(byte "$at")" != 0 ]; then
    name=$(text $((at + 1)) 40)
    activity=$(text $((at + 87)) 20)
    printf '  %-5s %-31s %s\r\n' "$((i + 1))" "${name:-(logging in)}" "$activity"
    shown=$((shown + 1))
  fi
  i=$((i + 1))
done
[ "$shown" -eq 0 ] && printf '  Nobody is on line.\r\n'
printf '\r\n\033[0;36m  Press Enter to go back.\033[0m'
IFS= read -r _
exit 0
