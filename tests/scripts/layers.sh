#!/usr/bin/env bash
# No include points up the layers of the libraries:
#   platform <- common <- comm, script, gateway <- engine, users, ui, external <- icons <- node <- tools
# A folder includes its own headers and those of lower layers only; folders
# of one layer (comm, script and gateway; engine, users, ui and external)
# stay apart.
#
#   layers.sh SOURCEDIR
set -euo pipefail
cd "$1"
declare -A rank=([platform]=0 [common]=1 [comm]=2 [script]=2 [gateway]=2 [engine]=3 [users]=3 [external]=3
  [icons]=4
  [node]=5 [tools]=6 [ui]=3)
status=0
for dir in "${!rank[@]}"; do
  [ -d "$dir" ] || continue
  while IFS=: read -r file line target; do
    to=${target%%/*}
    if [ -z "${rank[$to]+set}" ]; then
      echo "$file:$line includes $target: $to/ has no layer here (add it above)" >&2
      status=1
    elif [ "$to" != "$dir" ] && ((rank[$to] >= rank[$dir])); then
      echo "$file:$line includes $target: $dir/ may not reach $to/" >&2
      status=1
    fi
  done < <(grep -rnoE --include='*.h' --include='*.cpp' '^#include "[^"]+/[^"]+"' "$dir" |
    sed -E 's/#include "([^"]+)"$/\1/')
done
exit "$status"
