#!/usr/bin/env bash
# The include check on small trees: a tree that keeps the rules passes; each
# kind of offending include fails and is named with its file and line.
# Usage: check_includes_test.sh CHECK_SCRIPT
set -uo pipefail
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A tree that keeps every rule.
make_tree() {
  local root=$1
  for folder in platform state services config control exchange entry; do
    mkdir -p "$root/src/tarvo/$folder"
  done
  mkdir -p "$root/src/panel/host" "$root/src/panel/screens" "$root/src/panel/store/postgres" "$root/apps/scenario"
  echo '#include "tarvo/platform/value.h"' >"$root/src/tarvo/state/module.h"
  printf '#include "tarvo/state/module.h"\n#include "tarvo/services/procedure.h"\n' >"$root/src/tarvo/config/ini.cpp"
  printf '#include "tarvo/control/tarvo.h"\n#include "tarvo/config/ini.h"\n' >"$root/src/tarvo/entry/maske.cpp"
  printf '#include <vector>\n#include "panel/runtime/runtime.h"\n#include "tarvo/control/api.h"\n' \
    >"$root/src/panel/host/panel_host.cpp"
  echo '#include "tarvo/platform/items.h"' >"$root/apps/scenario/access.cpp"
  printf '#include "panel/host/panel_host.h"\n#include "panel/family/footer.h"\n#include "panel/json/json.h"\n' \
    >"$root/src/panel/screens/runtime_keys.cpp"
  printf '#include "panel/store/store.h"\n#include "server_module.h"\n' >"$root/src/panel/store/postgres/server.cpp"
  printf '#include "panel/screens/runtime_keys.h"\n#include "panel/store/store.h"\n' >>"$root/apps/scenario/access.cpp"
}

# case NAME FILE LINE EXPECTED: FILE (relative to the tree) gets LINE; the
# check must fail and its report must contain EXPECTED.
case_() {
  local name=$1 file=$2 line=$3 expected=$4 root="$scratch/$1" out
  make_tree "$root"
  mkdir -p "$(dirname "$root/$file")"
  printf '// first line\n%s\n' "$line" >>"$root/$file"
  if out=$(bash "$check" "$root" 2>&1); then
    echo "FAIL $name: passed: $out"
    failures=$((failures + 1))
  elif [[ "$out" != *"$expected"* ]]; then
    echo "FAIL $name: report lacks '$expected': $out"
    failures=$((failures + 1))
  fi
}

make_tree "$scratch/clean"
if ! out=$(bash "$check" "$scratch/clean" 2>&1); then
  echo "FAIL clean tree refused: $out"
  failures=$((failures + 1))
fi

case_ panel_control_internals src/panel/host/x.cpp '#include "tarvo/control/tarvo.h"' \
  'src/panel/host/x.cpp:2: includes tarvo/control/tarvo.h'
case_ app_state apps/scenario/y.cpp '  #  include "tarvo/state/module.h"' 'apps/scenario/y.cpp:2: includes tarvo/state/module.h'
case_ services_up src/tarvo/services/files.cpp '#include "tarvo/control/tarvo.h"' \
  'src/tarvo/services/files.cpp:2: src/tarvo/services/ includes tarvo/control/tarvo.h'
case_ peers src/tarvo/exchange/lesen.cpp '#include "tarvo/entry/tasten.h"' \
  'src/tarvo/exchange/ includes tarvo/entry/tasten.h'
case_ platform_up src/tarvo/platform/host.h '#include "tarvo/state/module.h"' \
  'src/tarvo/platform/ includes tarvo/state/module.h'
# The panel includes api.h, so what api.h includes reaches the panel too.
case_ api_pulls_internals src/tarvo/control/api.h '#include "tarvo/state/members.h"' \
  'src/tarvo/control/api.h:2: includes tarvo/state/members.h, which the panel and the programs get through tarvo/control/api.h'
case_ unknown_target src/tarvo/config/p.cpp '#include "tarvo/nowhere/x.h"' 'includes tarvo/nowhere/x.h'
# The panel's layers: upward, between peers, to a folder without a place.
case_ panel_up src/panel/runtime/fields.cpp '#include "panel/host/panel_host.h"' \
  'src/panel/runtime/fields.cpp:2: src/panel/runtime/ includes panel/host/panel_host.h, which is not below it'
case_ panel_peers src/panel/link/link.cpp '#include "panel/family/footer.h"' \
  'src/panel/link/ includes panel/family/footer.h'
case_ panel_screens_from_host src/panel/host/panel_host.h '#include "panel/screens/touch.h"' \
  'src/panel/host/ includes panel/screens/touch.h'
case_ panel_unknown_target src/panel/json/json.cpp '#include "panel/nowhere/x.h"' 'includes panel/nowhere/x.h'
case_ panel_unknown_folder src/panel/extra/z.cpp '#include "panel/json/json.h"' 'src/panel/extra'
case_ unknown_folder src/tarvo/extra/z.cpp '#include "tarvo/platform/value.h"' 'src/tarvo/extra'

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case held"
