#!/usr/bin/env bash
# Installs dependencies, builds and starts Fidarias.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
BUILD_DIR="$build" "$root/scripts/build.sh"
exec "$build/bin/fidarias" "$@"
