#!/usr/bin/env bash
# The cost of playing: the app (route_shot over the demo backend, the episode page opened from
# Discover's picked episodes) playing a demo episode for SPAN seconds, beside
# `mpv --no-video --ao=null` on the same file, RUNS alternating runs, in three states: the
# shownote open, the subtitle list following, paused. Prints per run and state
# the CPU seconds per minute of audio, frames per second, resident memory and the ratios to mpv.
# Both sides are sampled the same way: signed in (the demo's password account, whose shownote
# page also holds the subtitle list behind it), the CPU counted over SPAN seconds that start 6 s
# after playing starts (mpv's own start-up is not counted, nor the app's), the resident memory
# at the end of that span.
#   bench/playback_cost.sh BUILD_DIR DEMO_CONTENT_DIR [SPAN=20] [RUNS=3]
# BUILD_DIR holds tools/route_shot/route_shot and tools/demo_backend/merlowave-demo-backend.
# The app draws with the renderer the program picks on this machine (RenderChoice: the scene
# graph's software renderer without a GPU); RENDER=gl keeps OpenGL for a comparison.
set -euo pipefail
BUILD=$1 DEMO=$2 SPAN=${3:-20} RUNS=${4:-3}
AUDIO="$DEMO/files/audio/01-morning-coffee.mp3"
work=$(mktemp -d)
"$BUILD/tools/demo_backend/merlowave-demo-backend" --dir "$DEMO" --port 0 --port-file "$work/port" \
  --parent $$ >"$work/demo.log" 2>&1 &
backend=$!
trap 'kill $backend 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")"
export MERLOWAVE_API_URL="$url" MERLOWAVE_AUTH_URL="$url" MERLOWAVE_DICT_URL="$url" \
  MERLOWAVE_DIRECTORY_URL="$url" MERLOWAVE_NET_PROBE_TARGETS="$url/files/probe.txt"

# The subtitle list follows the playing sentence for a signed-in listener. Counting starts 6 s
# after the taps: a machine without a sound card shows a notice when playing starts ("No sound
# device found"), gone by then.
declare -A TAPS=(
  [shownote]=discover-episode-card-title,episode-detail-play,episode-section-tab-0
  [subtitles]=discover-episode-card-title,episode-detail-play,episode-section-tab-1
  [paused]=discover-episode-card-title,episode-detail-play,bar-play-pause
)
USER_ARGS="--watch-user demo-password-user"
[ "${RENDER:-}" = gl ] && export MERLOWAVE_RENDERER=gl
app() { # state -> "cpu_s frames rss_mb"
  # shellcheck disable=SC2086
  xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD/tools/route_shot/route_shot" --size 1280x800 \
    --settle 2500 --watch-after 6000 --watch-render program --out "$work/shot.png" --tab 1 --tap "${TAPS[$1]}" $USER_ARGS \
    --watch-frames $((SPAN * 1000)) 2>/dev/null |
    awk '/^watch-frames:/{f=$2} /^watch-cpu-s:/{c=$2} /^watch-rss-mb:/{r=$2} END{print c, f, r}'
}
AFTER=6
TICKS=$(getconf CLK_TCK)
cpu_ticks() { awk '{sub(/^.*\) /, ""); print $12 + $13}' "/proc/$1/stat"; }
player() { # -> "cpu_s rss_mb" over SPAN seconds from AFTER seconds after its start
  mpv --no-video --ao=null --no-config --really-quiet --length=$((AFTER + SPAN + 5)) "$AUDIO" >/dev/null 2>&1 &
  local pid=$! from to rss
  sleep "$AFTER"
  from=$(cpu_ticks "$pid")
  sleep "$SPAN"
  to=$(cpu_ticks "$pid")
  rss=$(awk '/^VmRSS:/{print $2}' "/proc/$pid/status")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v a="$from" -v b="$to" -v t="$TICKS" -v r="$rss" 'BEGIN{print (b - a) / t, r / 1024}'
}
printf '%-4s %-9s %10s %8s %8s %10s %9s\n' run state cpu_s/min fps rss_mb cpu_ratio rss_ratio
for run in $(seq "$RUNS"); do
  read -r mcpu mrss < <(player)
  mpm=$(awk -v c="$mcpu" -v s="$SPAN" 'BEGIN{printf "%.3f", c * 60 / s}')
  printf '%-4s %-9s %10s %8s %8.1f %10s %9s\n' "$run" mpv "$mpm" - "$mrss" 1 1
  for state in shownote subtitles paused; do
    read -r cpu frames rss < <(app "$state")
    awk -v r="$run" -v st="$state" -v c="$cpu" -v f="$frames" -v m="$rss" -v s="$SPAN" -v mc="$mpm" -v mr="$mrss" \
      'BEGIN{cpm = c * 60 / s; printf "%-4s %-9s %10.3f %8.2f %8.1f %10.2f %9.2f\n", r, st, cpm, f / s, m, cpm / mc, m / mr}'
  done
done
