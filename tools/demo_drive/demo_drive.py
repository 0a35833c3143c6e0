#!/usr/bin/env python3
"""Drives scripts/run with the demo backend under its own Xvfb, as far as the screens allow.

    tools/demo_drive/demo_drive.py [--out DIR] [--timeout SECONDS]

1. Starts scripts/run (it builds, makes the demo content once, starts the demo backend) and waits
   for the main window and for the app's first calls to reach the demo backend.
2. Takes a screenshot of the home page (DIR/01-home.png).
3. Walks the screens a newcomer would use (show, episode with the player, subtitles, word card)
   and stops at the first one not built yet, saying so.
4. Checks the inserted-ad episode below the screens: the fingerprint tool's match of the served
   audio against the ad-free reference places 3 moments after the ad in the sentence spoken then.
5. Ends the app and checks that scripts/run and the demo backend are gone.

Exit status 0 when every check passed. Needs xdotool, ImageMagick (import) and Xvfb.
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# Screens in the order a newcomer meets them; each is driven once its page exists.
SCREENS = [
    ("the discover page with the demo's shows", "src/features/discover/DiscoverPage.qml"),
    ("the show page", "src/features/show_detail/ShowDetailPage.qml"),
    ("the episode page with the player", "src/features/episode_detail/EpisodeDetailPage.qml"),
    ("the subtitle view", "src/features/subtitle/SubtitlePanel.qml"),
    ("the word card", "src/features/dictionary/DictionaryCard.qml"),
]

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def wait_for(condition, timeout, step=0.25):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        number = f.readline().strip()
    if not number:
        raise SystemExit("Xvfb did not start")
    return xvfb, f":{number}"


def sentence_at(transcript, ms):
    for s in transcript:
        if s["start_ms"] <= ms <= s["end_ms"]:
            return s
    return None


def transcript_ms_for(pieces, player_ms):
    """The matcher's pieces: from each player_start_ms on, transcript = player + offset_ms."""
    current = None
    for p in sorted(pieces, key=lambda p: p["player_start_ms"]):
        if p["player_start_ms"] <= player_ms:
            current = p
    return None if current is None else player_ms + current["offset_ms"]


def check_ad_alignment(demo, tool, work):
    timing = None
    for f in sorted((demo / "files/transcripts").glob("*.timing.json")):
        t = json.loads(f.read_text())
        if t.get("ad_start_ms") is not None:
            timing, slug = t, f.name[: -len(".timing.json")]
    if not check(timing is not None, "the demo has an episode with an inserted ad"):
        return
    transcript = json.loads((demo / "files/transcripts" / f"{slug}.en.json").read_text())
    peaks = work / "peaks.bin"
    subprocess.run([tool, "extract", demo / "files/audio" / f"{slug}.mp3", peaks], check=True)
    match = json.loads(subprocess.run([tool, "match", demo / "files/fingerprints" / f"{slug}.zufp", peaks],
                                      check=True, capture_output=True, text=True).stdout)
    ads = match.get("ad_ranges", [])
    ad_start, ad_end = timing["ad_start_ms"], timing["ad_start_ms"] + timing["ad_ms"]
    check(any(abs(a["start_ms"] - ad_start) < 3000 and abs(a["end_ms"] - ad_end) < 3000 for a in ads),
          f"the match finds the ad at {ad_start / 1000:.1f}-{ad_end / 1000:.1f} s (found {ads})")
    # Three moments after the ad whose spoken sentence is known from the synthesis.
    moments = [s["start_ms"] + (s["end_ms"] - s["start_ms"]) // 2 for s in transcript if s["start_ms"] > ad_start + 2000]
    for transcript_truth in (moments[0], moments[len(moments) // 2], moments[-1]):
        player_ms = transcript_truth + timing["ad_ms"]
        mapped = transcript_ms_for(match.get("pieces", []), player_ms)
        spoken = sentence_at(transcript, transcript_truth)
        shown = sentence_at(transcript, mapped) if mapped is not None else None
        check(shown is not None and shown["idx"] == spoken["idx"],
              f"at {player_ms / 1000:.1f} s of the served audio the aligned sentence is the spoken one: {spoken['text']!r}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=str(ROOT / "build/demo_drive"))
    ap.add_argument("--timeout", type=float, default=1800, help="for the build and the first start")
    args = ap.parse_args()
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("*"):
        if old.is_file():
            old.unlink()

    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, MERLOWAVE_DEMO_LOG=str(out / "backend.log"))
    for key in ("MERLOWAVE_API_URL", "MERLOWAVE_AUTH_URL", "WAYLAND_DISPLAY"):
        env.pop(key, None)
    env.setdefault("JOBS", "4")
    run_log = open(out / "run.log", "w")
    run = subprocess.Popen([ROOT / "scripts/run"], env=env, stdout=run_log, stderr=subprocess.STDOUT,
                           start_new_session=True)
    try:
        text = lambda: (out / "run.log").read_text(errors="replace")
        started = wait_for(lambda: re.search(r"Demo backend on (\S+), process (\d+)", text()) or run.poll() is not None,
                           args.timeout, step=1)
        if not check(isinstance(started, re.Match), "scripts/run starts the demo backend"):
            return 1
        url, backend_pid = started.group(1), int(started.group(2))
        demo = Path(re.search(r"serving (\S+) on ", text()).group(1))
        window = wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^Merlowave$"], env=env,
                                                 capture_output=True, text=True).stdout.split(), 120)
        if not check(bool(window), "the main window opens"):
            return 1
        backend_log = out / "backend.log"
        calls = lambda: backend_log.read_text() if backend_log.exists() else ""
        # The calls today's start-up makes; later screens add theirs.
        for call in ("GET /api/v1/podcast/takedowns", "GET /api/v1/podcast/net-probe", "GET /files/probe.txt"):
            check(bool(wait_for(lambda: call in calls(), 60)), f"the app calls the demo backend: {call}")
        # The shell draws once the start-up calls are answered; give the first frames a moment.
        time.sleep(2)
        shot = out / "01-home.png"
        subprocess.run(["import", "-display", display, "-window", "root", shot], check=True)
        check(shot.stat().st_size > 0, f"home page screenshot: {shot}")

        for name, page in SCREENS:
            if not (ROOT / page).exists():
                print(f"stop  {name} is not built yet ({page}); the drive ends at the home page", flush=True)
                break
            print(f"todo  {name} exists ({page}); its driving step is still to be written", flush=True)
            break

        first = sorted((demo / "files/transcripts").glob("*.en.json"))[0]
        # What the player's subtitle must show 10 s in (the last sentence begun, also in a pause).
        begun = [s for s in json.loads(first.read_text()) if s["start_ms"] <= 10000]
        print(f"note  10 s into {first.name[:-8]} the subtitle should read {begun[-1]['text']!r}", flush=True)
        with tempfile.TemporaryDirectory() as tmp:
            build = Path(os.environ.get("BUILD_DIR", ROOT / "build/release"))
            check_ad_alignment(demo, build / "tools/fingerprint/merlowave-fingerprint", Path(tmp))

        app_pid = int(subprocess.run(["xdotool", "getwindowpid", window[0]], env=env, capture_output=True,
                                     text=True).stdout.strip() or 0)
        if check(app_pid > 0, "the app's process is known"):
            os.kill(app_pid, signal.SIGTERM)
        check(wait_for(lambda: run.poll() is not None, 30), "scripts/run ends when the app exits")
        check(wait_for(lambda: not alive(backend_pid), 10), f"the demo backend ({url}) is gone")
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGTERM)
            run.wait(30)
        xvfb.terminate()
        xvfb.wait(10)
        run_log.close()
    print("all checks passed" if not failures else f"{len(failures)} check(s) failed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
