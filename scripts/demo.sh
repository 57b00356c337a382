#!/usr/bin/env bash
# Demo station: builds, creates a self-contained station (a throwaway MariaDB with the play log,
# air recordings whose audio matches it, Config.db and the installation settings next to the
# executable) and starts Fidarias on it. A second run reuses what exists and only (re)starts
# the server.
#
#   scripts/demo.sh [--dir DIR] [--port PORT] [--small] [--no-build] [--no-run] [--stop] [args for fidarias...]
#
# DIR defaults to <build>/demo, PORT to 33399 (or DEMO_PORT). --small makes 20 minutes of air
# instead of 6 hours. --stop stops the demo's MariaDB server. The build folder is BUILD_DIR
# (default build/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${BUILD_DIR:-$root/build}")"
bin="$build/bin"
marker="$bin/demo-station.txt" # where the demo lives, so later runs (and scripts/run.sh) find it
gen=(python3 "$root/scripts/demo_station.py")

dir="" port="" small=() do_build=1 do_run=1 stop=0 args=()
while (($#)); do
  case "$1" in
    --dir) dir="${2:?--dir necesita una carpeta}"; shift 2 ;;
    --port) port="${2:?--port necesita un número}"; shift 2 ;;
    --small) small=(--small); shift ;;
    --no-build) do_build=0; shift ;;
    --no-run) do_run=0; shift ;;
    --stop) stop=1; shift ;;
    *) args+=("$1"); shift ;;
  esac
done
marker_value() { [ -f "$marker" ] && sed -n "s/^$1=//p" "$marker" || true; }
dir="${dir:-$(marker_value dir)}"; dir="$(realpath -m "${dir:-$build/demo}")"
port="${port:-$(marker_value port)}"; port="${port:-${DEMO_PORT:-33399}}"
[[ "$port" =~ ^[0-9]+$ ]] || { echo "Puerto inválido: $port" >&2; exit 2; }

if ((stop)); then
  exec "$root/scripts/mariadb.sh" stop "$dir/mariadb" "$port"
fi

if ((do_build)); then
  "$root/scripts/install-deps.sh"
  BUILD_DIR="$build" "$root/scripts/build.sh"
fi

# Never touch the Config.db of a real station.
if ! "${gen[@]}" owns --config "$bin/Config.db"; then
  if [ -f "$marker" ] && ((do_run)); then
    echo "$bin/Config.db ya no es el de la demostración; se inicia Fidarias con él." >&2
    rm -f "$marker"
    exec "$bin/fidarias" "${args[@]}"
  fi
  echo "Ya existe $bin/Config.db con estaciones reales; la demostración no lo modifica." >&2
  echo "Muévalo a otro lugar para probar la demostración." >&2
  exit 1
fi

# The database password: the one the program will use (environment, then installation file);
# without either, a fresh random one goes into the installation file, readable only by its owner.
install="$bin/fidarias.install.ini"
ini_password() {
  awk '/^[[:space:]]*\[/ { s = (tolower($0) ~ /^[[:space:]]*\[instalacion\]/) }
       s && tolower($0) ~ /^[[:space:]]*dbpassword[[:space:]]*=/ { sub(/^[^=]*=/, ""); print; exit }' "$install"
}
if [ -f "$install" ]; then
  pass="${FIDARIAS_DB_PASSWORD-$(ini_password)}"
else
  mkdir -p "$bin"
  pass="${FIDARIAS_DB_PASSWORD-demo-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')}"
  (umask 077; printf '; Escrito por scripts/demo.sh para la estación de demostración.\n[INSTALACION]\nDBPassword=%s\n' "$pass" >"$install")
fi
[ -f "$install" ] && chmod 600 "$install"

mkdir -p "$dir"
FIDARIAS_DB_PASSWORD="$pass" "$root/scripts/mariadb.sh" start "$dir/mariadb" "$port"
client=(mariadb --no-defaults --socket="$dir/mariadb/mysqld.sock" -uroot)
# A server that was already running kept its old password: set the current one.
sqlpass="${pass//\\/\\\\}"; sqlpass="${sqlpass//\'/\'\'}"
"${client[@]}" -e "ALTER USER 'zuvema'@'%' IDENTIFIED BY '$sqlpass'; ALTER USER 'zuvema'@'localhost' IDENTIFIED BY '$sqlpass';"

"${gen[@]}" load "${small[@]}" --client "$(printf '%q ' "${client[@]}")"
"${gen[@]}" audio "${small[@]}" --dir "$dir"
"${gen[@]}" config --config "$bin/Config.db" --dir "$dir" --cabina "127.0.0.1:$port"
printf 'dir=%s\nport=%s\n' "$dir" "$port" >"$marker"

cat <<EOF
Estación de demostración lista: "Radio Demostración"
  bitácora (MariaDB):  127.0.0.1:$port, bases REPORTES_ONDARIA_2026 (R11, R12)
  grabaciones:         $dir/grabaciones/
  hay aire del 30/11/2026 21:00 al 01/12/2026 03:00$([ ${#small[@]} -gt 0 ] && echo " (versión corta: 23:50 a 00:10)")
  detener el servidor: scripts/demo.sh --stop
EOF
if ((do_run)); then
  exec "$bin/fidarias" "${args[@]}"
fi
