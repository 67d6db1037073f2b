#!/usr/bin/env bash
# Installs what is missing, builds the app and the sample service (only those and what they need:
# no tests, fuzz targets or benchmarks), starts the service in the background (unless one is
# already listening) with its log in build/quillora-service.log, and opens the app window. Without
# a display the app cannot open a window; it then writes pictures of its main screens into a
# folder and says which. The service started here stops when the app ends or on Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/optimised-build.sh

./scripts/install-deps.sh
if [ ! -x build/app/quillora ]; then
  echo "run.sh: building the app and the sample service; the first build takes a while (see README)." >&2
fi
configure_optimised_build
cmake --build build -j "$(nproc)" --target quillora quillora-service

# The service listens where the build's server switch points (a loopback port); 18931 unless
# the build was configured otherwise.
port="$(sed -n 's/^QUILLORA_SWITCH_BASE_URL:STRING=http:\/\/\(127\.0\.0\.1\|localhost\):\([0-9]*\).*/\2/p' build/CMakeCache.txt)"
port="${port:-18931}"
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

service_pid=""
cleanup() { if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT
trap 'exit 130' INT TERM
log="$PWD/build/quillora-service.log"
if listening; then
  echo "run.sh: a service already listens on port $port; using it." >&2
else
  build/service/quillora-service --port "$port" > "$log" 2>&1 &
  service_pid=$!
  for _ in $(seq 1 100); do
    listening && break
    if ! kill -0 "$service_pid" 2>/dev/null; then
      echo "run.sh: the sample service did not start; its log ($log) says:" >&2
      cat "$log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "run.sh: the sample service listens on http://127.0.0.1:$port/; its log is $log." >&2
  echo "run.sh: it stops when the app ends (close the window, or press Ctrl+C here)." >&2
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  folder="${QUILLORA_SNAPSHOTS:-$PWD/build/snapshots}"
  echo "run.sh: no display to open the window on; writing pictures of the home screen, an answer list," >&2
  echo "run.sh: the side menu, the about page and the activity indicators to $folder instead." >&2
  # A virtual display lets the about page's web view draw too.
  if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 800x900x24 -nolisten tcp" build/app/quillora --snapshots "$folder"
  else
    build/app/quillora --snapshots "$folder"
  fi
else
  build/app/quillora "$@"
fi
