#!/usr/bin/env bash
# Installs dependencies, builds, starts a throwaway MariaDB, runs every test with ctest,
# and stops the server afterwards, also when tests fail.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
BUILD_DIR="$build" "$root/scripts/build.sh"
export FIDARIAS_DB_PASSWORD="${FIDARIAS_DB_PASSWORD:-zuvema-test}"
port="${MARIADB_PORT:-33306}"
"$root/scripts/mariadb.sh" start "$build/mariadb" "$port"
trap '"$root/scripts/mariadb.sh" stop "$build/mariadb" "$port" || true' EXIT
export FIDARIAS_TEST_DB_HOST="127.0.0.1:$port"
export FIDARIAS_TEST_DB_SOCKET="$build/mariadb/mysqld.sock"
cd "$build"
ctest --output-on-failure -j "${TEST_JOBS:-2}" "$@"
