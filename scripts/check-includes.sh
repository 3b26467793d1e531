#!/usr/bin/env bash
# The include check: the panel and the programs see the control only through
# its platform library (tarvo/platform/) and the module's entry-point header
# (tarvo/control/api.h), and those headers include, transitively, nothing
# else of the control; inside src/tarvo/ and inside src/panel/ a folder
# includes only folders below it in the layer orders of docs/architecture.md.
# Lists every offending line and exits 1 when there is one.
#
# Usage: scripts/check-includes.sh [TREE]   (TREE: the source tree, by
# default the one this script is in)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The control's folders, lowest first; folders on one line are peers and do
# not include each other.
layers=(
  "platform"
  "state"
  "services"
  "config"
  "control"
  "exchange entry"
)
declare -A rank
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do rank[$folder]=$i; done
done

# The panel's folders, lowest first, the same way: a folder of src/panel/
# includes of the panel only itself and the folders on lines above it. The
# programs in apps/ stand above them all.
panel_layers=(
  "json"
  "errors"
  "runtime"
  "store scenario machine"
  "family link"
  "host"
  "screens"
)
declare -A panel_rank
for i in "${!panel_layers[@]}"; do
  for folder in ${panel_layers[$i]}; do panel_rank[$folder]=$i; done
done

offences=0
offend() {
  echo "$1: $2" >&2
  offences=$((offences + 1))
}

# The include lines of the quoted form naming tarvo/, as file:line:text.
includes() {
  grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"tarvo/' "$@" || true
}

target_of() {
  sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"${1#*:*:}"
}
panel_may() {
  case "$1" in
    tarvo/platform/* | tarvo/control/api.h) return 0 ;;
    *) return 1 ;;
  esac
}

# The headers of the control the panel reaches, directly or through another
# one; each is followed once.
reached=()
declare -A followed
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  target=$(target_of "$hit")
  if panel_may "$target"; then
    [ -n "${followed[$target]+set}" ] || reached+=("$target")
    followed[$target]=1
  else
    offend "$(cut -d: -f1,2 <<<"$hit")" "includes $target; the panel and the programs include only tarvo/platform/ and tarvo/control/api.h"
  fi
done < <(includes src/panel apps)

# What those headers include is what the panel gets: it keeps the same rule.
while [ "${#reached[@]}" -gt 0 ]; do
  header=${reached[0]}
  reached=("${reached[@]:1}")
  [ -f "src/$header" ] || continue
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    target=$(target_of "src/$header:$hit")
    if panel_may "$target"; then
      [ -n "${followed[$target]+set}" ] || reached+=("$target")
      followed[$target]=1
    else
      offend "src/$header:${hit%%:*}" "includes $target, which the panel and the programs get through $header; they may get only tarvo/platform/ and tarvo/control/api.h"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"tarvo/' "src/$header" || true)
done

for dir in src/tarvo/*/; do
  folder=$(basename "$dir")
  if [ -z "${rank[$folder]+set}" ]; then
    offend "src/tarvo/$folder" "a folder that has no place in the layer order of scripts/check-includes.sh"
    continue
  fi
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    target=$(target_of "$hit")
    other=$(cut -d/ -f2 <<<"$target")
    [ "$other" = "$folder" ] && continue
    if [ -z "${rank[$other]+set}" ] || [ "${rank[$other]}" -ge "${rank[$folder]}" ]; then
      offend "$(cut -d: -f1,2 <<<"$hit")" "src/tarvo/$folder/ includes $target, which is not below it"
    fi
  done < <(includes "$dir")
done

for dir in src/panel/*/; do
  [ -d "$dir" ] || continue
  folder=$(basename "$dir")
  if [ -z "${panel_rank[$folder]+set}" ]; then
    offend "src/panel/$folder" "a folder that has no place in the panel's layer order of scripts/check-includes.sh"
    continue
  fi
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    target=$(target_of "$hit")
    other=$(cut -d/ -f2 <<<"$target")
    [ "$other" = "$folder" ] && continue
    if [ -z "${panel_rank[$other]+set}" ] || [ "${panel_rank[$other]}" -ge "${panel_rank[$folder]}" ]; then
      offend "$(cut -d: -f1,2 <<<"$hit")" "src/panel/$folder/ includes $target, which is not below it"
    fi
  done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"panel/' "$dir" || true)
done

if [ "$offences" -gt 0 ]; then
  echo "check-includes: $offences offending include(s)" >&2
  exit 1
fi
echo "check-includes: the panel, the programs, the control's and the panel's layers keep their includes"
