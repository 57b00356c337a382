#!/usr/bin/env bash
# Throwaway MariaDB server for tests and the demo: no systemd, its own data folder and socket.
#   scripts/mariadb.sh start|stop|status|env [DIR] [PORT]
# DIR defaults to build/mariadb, PORT to 33306. The password of user zuvema comes from
# FIDARIAS_DB_PASSWORD (default "zuvema-test", a test-only value).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmd="${1:-status}"
dir="$(realpath -m "${2:-${MARIADB_DIR:-$root/build/mariadb}}")"
port="${3:-${MARIADB_PORT:-33306}}"
pass="${FIDARIAS_DB_PASSWORD:-zuvema-test}"
data="$dir/data"; sock="$dir/mysqld.sock"; pid="$dir/mysqld.pid"; log="$dir/error.log"
admin=(mariadb-admin --no-defaults --socket="$sock" -uroot)

running() { "${admin[@]}" ping >/dev/null 2>&1; }

case "$cmd" in
  start)
    mkdir -p "$dir"
    if running; then echo "MariaDB already running on 127.0.0.1:$port"; exit 0; fi
    if [ ! -d "$data/mysql" ]; then
      mariadb-install-db --no-defaults --user=root --datadir="$data" --skip-test-db \
        --auth-root-authentication-method=socket >"$dir/install.log" 2>&1
    fi
    mariadbd --no-defaults --user=root --datadir="$data" --bind-address=127.0.0.1 --port="$port" \
      --socket="$sock" --pid-file="$pid" --log-error="$log" --skip-name-resolve \
      --innodb-buffer-pool-size=64M --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
      --max-connections=500 >/dev/null 2>&1 &
    for _ in $(seq 1 300); do running && break; sleep 0.1; done
    if ! running; then echo "MariaDB did not start; see $log" >&2; tail -20 "$log" >&2 || true; exit 1; fi
    mariadb --no-defaults --socket="$sock" -uroot <<SQL
CREATE USER IF NOT EXISTS 'zuvema'@'%' IDENTIFIED BY '$pass';
CREATE USER IF NOT EXISTS 'zuvema'@'localhost' IDENTIFIED BY '$pass';
ALTER USER 'zuvema'@'%' IDENTIFIED BY '$pass';
ALTER USER 'zuvema'@'localhost' IDENTIFIED BY '$pass';
GRANT ALL PRIVILEGES ON *.* TO 'zuvema'@'%' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'zuvema'@'localhost' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
    echo "MariaDB running on 127.0.0.1:$port (socket $sock)"
    ;;
  stop)
    if running; then "${admin[@]}" shutdown; fi
    ;;
  status)
    running && echo "running on 127.0.0.1:$port" || { echo "stopped"; exit 1; }
    ;;
  env)
    echo "export FIDARIAS_TEST_DB_HOST=127.0.0.1:$port"
    echo "export FIDARIAS_TEST_DB_SOCKET=$sock"
    ;;
  *) echo "usage: $0 start|stop|status|env [DIR] [PORT]" >&2; exit 2 ;;
esac
