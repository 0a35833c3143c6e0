#!/usr/bin/env bash
# The main road at rest: each page settles, then route_shot counts the frames it draws in IDLE ms
# (none expected). Over the demo backend, at 1280x800 and 800x900, as a guest and signed in.
# Prints one line per page and exits 1 when any page drew.
#   bench/idle_frames.sh BUILD_DIR DEMO_DIR [IDLE=2000]
# BUILD_DIR holds tools/route_shot/route_shot and tools/demo_backend/merlowave-demo-backend;
# DEMO_DIR is the folder demo/make_demo.py makes (scripts/run keeps it under build/demo/).
set -euo pipefail
BUILD=$1 DEMO=$2 IDLE=${3:-2000}
work=$(mktemp -d)
"$BUILD/tools/demo_backend/merlowave-demo-backend" --dir "$DEMO" --port 0 --port-file "$work/port" \
  --parent $$ >"$work/demo.log" 2>&1 &
backend=$!
trap 'kill $backend 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")"
export MERLOWAVE_API_URL="$url" MERLOWAVE_AUTH_URL="$url" MERLOWAVE_DICT_URL="$url" \
  MERLOWAVE_DIRECTORY_URL="$url" MERLOWAVE_NET_PROBE_TARGETS="$url/files/probe.txt"

# name | route_shot options
PAGES=(
  "discover|--tab 1"
  "library|--tab 1 --discover-tab 0"
  "vocabulary|--tab 2"
  "settings|--tab 3"
  "episode|--tab 1 --tap discover-episode-card-title"
  "episode-paused|--watch-after 6000 --tab 1 --tap discover-episode-card-title,episode-detail-play,bar-play-pause"
  "episode-subtitles|--tab 1 --tap discover-episode-card-title,episode-section-tab-1"
)
failed=0
printf '%-20s %-8s %-7s %7s %8s\n' page size user frames cpu_s
for size in 1280x800 800x900; do
  for user in guest demo-password-user; do
    for entry in "${PAGES[@]}"; do
      name=${entry%%|*}
      read -ra opts <<<"${entry#*|}"
      [ "$user" = guest ] || opts+=(--watch-user "$user")
      out=$(MERLOWAVE_WATCH_RUNNING=1 xvfb-run -a -s "-screen 0 1280x900x24" "$BUILD/tools/route_shot/route_shot" \
        --size "$size" --settle 3000 --out "$work/shot.png" "${opts[@]}" --watch-frames "$IDLE" 2>/dev/null || true)
      frames=$(awk '/^watch-frames:/{print $2}' <<<"$out")
      cpu=$(awk '/^watch-cpu-s:/{print $2}' <<<"$out")
      printf '%-20s %-8s %-7s %7s %8s\n' "$name" "$size" "${user%%-*}" "${frames:-?}" "${cpu:-?}"
      if [ "${frames:-1}" != 0 ]; then
        failed=1
        grep '^  running:' <<<"$out" | cut -c1-240 | sed 's/^/    /' || true
      fi
    done
  done
done
exit $failed
