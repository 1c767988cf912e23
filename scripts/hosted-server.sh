#!/usr/bin/env bash
# Starts Lemvara's hosted (multi-user) mode behind lighttpd on 127.0.0.1.
#
#   scripts/hosted-server.sh <storage folder> [port] [--foreground]
#   scripts/hosted-server.sh --stop <storage folder>
#
# Writes <storage folder>/lighttpd.conf from deploy/lighttpd.conf.in for the built
# lemvara-cgi (build/ of this checkout, or $LEMVARA_BUILD_DIR) and the pages of web/, makes
# the storage folder (users' data lives in <storage folder>/Users), and starts lighttpd:
# in the background with its pid in <storage folder>/state/lighttpd.pid, or in the
# foreground with --foreground. --stop ends the lighttpd of that pid file and waits for it
# to exit. Settings given in the environment (LEMVARA_SESSION_IDLE_MINUTES, LEMVARA_MAX_* ...)
# are passed on to the program; LEMVARA_MASTER_PASSWORD is passed on only as its hash
# (LEMVARA_MASTER_PASSWORD_HASH), so the written configuration never holds it in the clear.
# LEMVARA_BIND (default 127.0.0.1) and LEMVARA_MAX_REQUEST_KIB (default 262144) set the
# address and the largest request body lighttpd accepts. LEMVARA_BEHIND_HTTPS=yes, for a
# site served over HTTPS by a reverse proxy in front, marks the session cookie Secure.
# Started as root with LEMVARA_RUN_AS=<account>, lighttpd and the program run as that
# account, which then owns the storage folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 1 ]; then
  echo "usage: $0 <storage folder> [port] [--foreground]" >&2
  echo "       $0 --stop <storage folder>" >&2
  exit 2
fi

# Ends the lighttpd whose pid the storage folder's pid file holds; waits up to 10 s.
stop_server() {
  local pidfile="$1/state/lighttpd.pid" pid
  [ -f "$pidfile" ] || return 0
  pid="$(cat "$pidfile")"
  case "$pid" in
    '') rm -f "$pidfile"; return 0 ;;
    *[!0-9]*) echo "$pidfile holds no pid" >&2; return 1 ;;
  esac
  kill -0 "$pid" 2>/dev/null || { rm -f "$pidfile"; return 0; }
  kill "$pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { rm -f "$pidfile"; return 0; }
    sleep 0.1
  done
  echo "lighttpd ($pid) did not stop" >&2
  return 1
}
if [ "$1" = "--stop" ]; then
  [ $# -ge 2 ] || { echo "usage: $0 --stop <storage folder>" >&2; exit 2; }
  stop_server "$2"
  exit
fi
storage="$1"
port="${2:-8080}"
foreground="${3:-}"
build="${LEMVARA_BUILD_DIR:-$root/build}"
cgi="$build/lemvara-cgi"
if [ ! -x "$cgi" ]; then
  echo "no $cgi: build first (scripts/build.sh)" >&2
  exit 1
fi
command -v lighttpd >/dev/null 2>&1 || PATH="$PATH:/usr/sbin"
if ! command -v lighttpd >/dev/null 2>&1; then
  cat >&2 <<'EOF'
lighttpd is not installed. Install it with
    sudo apt-get install --no-install-recommends lighttpd
and, unless this machine should also serve its own web site on port 80, stop the system
service that Debian starts with it (this script starts lighttpd with its own configuration):
    sudo systemctl disable --now lighttpd
EOF
  exit 1
fi

mkdir -p "$storage/Users" "$storage/state/uploads"
chmod 700 "$storage"
storage="$(cd "$storage" && pwd)"
state="$storage/state"

# The program's settings travel through lighttpd's environment for CGI programs; a value
# may not hold a double quote or a backslash, which the configuration could not quote.
extra=""
while IFS='=' read -r name value; do
  case "$value" in *\"*|*\\*) echo "setting $name holds a quote or backslash" >&2; exit 1 ;; esac
  extra+="  \"$name\" => \"$value\","$'\n'
done < <(env | grep -E '^LEMVARA_(MASTER_PASSWORD_HASH|SESSION_|MAX_|ARCHIVE_|SEARCH_|STATS_|MODEL_|DEVLOG_DIR)[A-Z_]*=' || true)
# The master password goes into the configuration only as its hash: the program hashes it,
# reading it from standard input so that it never shows in a process list.
if [ -n "${LEMVARA_MASTER_PASSWORD:-}" ] && [ -z "${LEMVARA_MASTER_PASSWORD_HASH:-}" ]; then
  hash="$(printf '%s\n' "$LEMVARA_MASTER_PASSWORD" | "$cgi" --hash-password)" ||
    { echo "the master password could not be hashed" >&2; exit 1; }
  extra+="  \"LEMVARA_MASTER_PASSWORD_HASH\" => \"$hash\","$'\n'
fi
# Behind a reverse proxy that serves the site over HTTPS, lighttpd itself sees plain HTTP:
# LEMVARA_BEHIND_HTTPS=yes tells the program so, and the session cookie is marked Secure.
if [ "${LEMVARA_BEHIND_HTTPS:-}" = "yes" ]; then
  extra+="  \"HTTPS\" => \"on\","$'\n'
fi

user_lines=""
if [ "$(id -u)" -eq 0 ] && [ -n "${LEMVARA_RUN_AS:-}" ]; then
  group="$(id -gn "$LEMVARA_RUN_AS")" || { echo "no account $LEMVARA_RUN_AS" >&2; exit 1; }
  user_lines="server.username = \"$LEMVARA_RUN_AS\""$'\n'"server.groupname = \"$group\""
  # The program writes the users' data, and lighttpd its log and uploads, as that account.
  chown "$LEMVARA_RUN_AS:$group" "$storage"
  chown -R "$LEMVARA_RUN_AS:$group" "$storage/Users" "$state"
elif [ "$(id -u)" -eq 0 ]; then
  echo "warning: lighttpd and lemvara-cgi run as root; set LEMVARA_RUN_AS=<account> to run them as a dedicated account" >&2
fi

conf="$storage/lighttpd.conf"
sed -e "s|@BIND@|${LEMVARA_BIND:-127.0.0.1}|" -e "s|@PORT@|$port|" \
    -e "s|@PAGES@|$root/web|" -e "s|@CGI@|$cgi|" -e "s|@STORAGE@|$storage|" \
    -e "s|@STATE@|$state|g" -e "s|@MAX_REQUEST_KIB@|${LEMVARA_MAX_REQUEST_KIB:-262144}|" \
    "$root/deploy/lighttpd.conf.in" >"$conf.tmp"
python3 - "$conf.tmp" "$extra" "$user_lines" <<'PY'
import sys
path, extra, user = sys.argv[1:4]
text = open(path).read().replace('@EXTRA_ENV@\n', extra).replace('@USER_LINES@', user)
open(path, 'w').write(text)
PY
mv "$conf.tmp" "$conf"
lighttpd -tt -f "$conf" >/dev/null

if [ "$foreground" = "--foreground" ]; then
  exec lighttpd -D -f "$conf"
fi
stop_server "$storage"
lighttpd -f "$conf"
for _ in $(seq 50); do
  if curl -s -o /dev/null "http://${LEMVARA_BIND:-127.0.0.1}:$port/ProjectChooser.html"; then
    echo "Lemvara hosted mode on http://${LEMVARA_BIND:-127.0.0.1}:$port/ (data in $storage/Users, pid $(cat "$state/lighttpd.pid"))"
    exit 0
  fi
  sleep 0.1
done
echo "lighttpd did not answer on port $port; see $state/lighttpd-error.log" >&2
exit 1
