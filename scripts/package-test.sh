#!/usr/bin/env bash
# The Debian package as a panel PC gets it: built with cpack from a build
# folder, unpacked with dpkg-deb -x into a temporary root, and the unpacked
# tarvo-panel run there on the installed sample (it finds its module and the
# sample relative to its own folder). The systemd units are verified with
# systemd-analyze where systemd is present.
#
#   scripts/package-test.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
# A missing tool skips the test, and fails it in CI.
source tests/support/skip.sh
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || skip_missing "$tool is not installed (scripts/install-deps.sh installs it)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  exit 1
}
deb=$(ls "$work"/out/tarvo_*.deb)
echo "built $(basename "$deb") ($(du -k "$deb" | cut -f1) KB)"

# The dependencies come from the libraries the programs and the module link.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libsqlite3-0 libmodbus5 libsodium23 libpq5 libc6; do
  case "$depends" in
    *"$lib"*) ;;
    *)
      echo "the package does not depend on $lib: $depends"
      exit 1
      ;;
  esac
done

root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/tarvo-panel usr/bin/tarvo-presets usr/lib/tarvo/Tarvo.so usr/lib/tarvo/libtarvo_platform.so \
  usr/lib/tarvo/tarvo_store_postgres.so \
  usr/share/tarvo/panel/Tarvo/Tarvo.mdb usr/share/tarvo/panel/Tarvo/Tarvo_1280.bmp usr/share/doc/tarvo/README.md \
  usr/lib/systemd/system/tarvo-panel@.service usr/lib/systemd/system/tarvo-kiosk@.service; do
  [ -e "$root/$f" ] || {
    echo "the package has no /$f"
    exit 1
  }
done

# The unpacked panel, on its own sample and module, with nothing of the
# build tree to fall back on.
env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tarvo-panel" --check --all --resolution all
env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tarvo-panel" --check --json --panel "$root/usr/share/tarvo/panel" |
  { ! grep . ; }
"$root/usr/bin/tarvo-presets" list "$root/usr/share/tarvo/panel/Tarvo/Tarvo.mdb" >/dev/null
"$root/usr/bin/tarvo-scenario" examples/scenarios/entry_cycle.scn >/dev/null
# A link file loads the store's PostgreSQL module from the unpacked tree:
# the server that is away is what fails, not the module.
printf '[PresetServer]\nConnection=host=%s dbname=presets connect_timeout=2\n' "$work/nobody" >"$work/link.mdb"
said=$("$root/usr/bin/tarvo-presets" list "$work/link.mdb" 2>&1 || true)
case "$said" in
  *"cannot connect"*) ;;
  *)
    echo "tarvo-presets on a link file did not reach the PostgreSQL module: $said"
    exit 1
    ;;
esac

# The units, their programs taken from the unpacked tree. cage is the
# kiosk's compositor; where it is not installed its unit is verified
# without it.
if ! command -v systemd-analyze >/dev/null || [ ! -d /usr/lib/systemd/system ]; then
  skip_missing "systemd is not present: the units were not verified"
fi
units=$work/units
mkdir -p "$units"
cage=(-e "s#/usr/bin/cage #$(command -v cage || echo /usr/bin/cage) #")
if ! command -v cage >/dev/null; then
  echo "cage is not installed: tarvo-kiosk@.service is verified with the panel as its program"
  cage=(-e "s#/usr/bin/cage -d -s -- ##")
fi
for unit in tarvo-panel tarvo-kiosk; do
  sed -e "s#/usr/bin/tarvo-panel#$root/usr/bin/tarvo-panel#" "${cage[@]}" \
    "$root/usr/lib/systemd/system/$unit@.service" >"$units/$unit@sample.service"
done
# verify exits 0 on unknown keys and bad values; anything it says is a fault.
said=$(systemd-analyze verify "$units"/*.service 2>&1 || true)
if [ -n "$said" ]; then
  echo "$said"
  exit 1
fi
echo "units verified: tarvo-panel@.service tarvo-kiosk@.service"
