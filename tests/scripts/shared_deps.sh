#!/usr/bin/env bash
# scripts/test and scripts/demo install and check packages through the one
# dependency step, scripts/deps, and no script but that one runs apt-get.
#
#   shared_deps.sh SOURCEDIR
set -euo pipefail
cd "$1"
status=0
for s in scripts/test scripts/demo; do
  # A line that runs it, not a comment that names it.
  if ! grep -qE '^[^#]*scripts/deps([^-[:alnum:]]|$)' "$s"; then
    echo "$s does not run scripts/deps" >&2
    status=1
  fi
done
for s in scripts/*; do
  [ "$s" = scripts/deps ] && continue
  if grep -qE '^[^#]*apt-get' "$s"; then
    echo "$s runs apt-get itself; packages belong in scripts/deps" >&2
    status=1
  fi
done
listed=$(scripts/deps --list)
for p in clang-format cmake ninja-build; do
  grep -qx "$p" <<<"$listed" || { echo "scripts/deps does not list $p" >&2; status=1; }
done
exit "$status"
