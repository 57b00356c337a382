#!/usr/bin/env bash
# Installs dependencies, builds and starts Fidarias.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
BUILD_DIR="$build" "$root/scripts/build.sh"
# Without a station of its own, the program starts on the demo station.
if [ ! -e "$build/bin/Config.db" ] || [ -e "$build/bin/demo-station.txt" ]; then
  exec "$root/scripts/demo.sh" --no-build "$@"
fi
exec "$build/bin/fidarias" "$@"
