#!/usr/bin/env python3
"""Makes the demo backend's folder from demo/content: speech, transcripts with word times,
translations, covers, feeds, the catalog, the dictionary (answers and the offline database),
the slider puzzles and the inserted-ad episode with the fingerprint of its ad-free audio.

    make_demo.py --out DIR --fingerprint-tool PATH

Every address in the output names the server as http://demo.invalid; the demo backend puts its
own address there when it serves the files. Needs espeak-ng, sox, ffmpeg and ImageMagick.
"""
import argparse
import array
import gzip
import hashlib
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import wave
import zipfile
from pathlib import Path

BASE = "http://demo.invalid"
HERE = Path(__file__).resolve().parent
CONTENT = HERE / "content"
WORD_PATTERN = re.compile(r"[A-Za-z]+(?:['\u2019][A-Za-z]+)*")
RATE = 22050
SPEED = 135  # words a minute: slow enough for learners
SENTENCE_GAP_MS = 650
LEAD_MS = 800
AD_MS = 30000
SILENCE = 300  # sample level under which a frame counts as silent


def run(*cmd, **kw):
    subprocess.run([str(c) for c in cmd], check=True, stdout=subprocess.DEVNULL, **kw)


def read_wav(path):
    with wave.open(str(path), "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            raise SystemExit(f"{path}: expected 16-bit mono")
        rate = w.getframerate()
        samples = array.array("h", w.readframes(w.getnframes()))
    if rate != RATE:
        raise SystemExit(f"{path}: expected {RATE} Hz, got {rate}")
    return samples


def write_wav(path, samples):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


def voiced_bounds(samples):
    """First and last sample above the silence level (the whole range when all is quiet)."""
    first = next((i for i, s in enumerate(samples) if abs(s) > SILENCE), 0)
    last = next((i for i in range(len(samples) - 1, -1, -1) if abs(samples[i]) > SILENCE), len(samples) - 1)
    return first, max(first, last)


def ms(samples_count):
    return int(round(samples_count * 1000 / RATE))


def silence(duration_ms):
    return array.array("h", bytes(2 * int(RATE * duration_ms / 1000)))


class Speaker:
    """espeak-ng at one voice and speed; word lengths are cached, as words repeat a lot."""

    def __init__(self, work, voice):
        self.work = work
        self.voice = voice
        self.word_ms = {}

    def say(self, text, out):
        run("espeak-ng", "-v", self.voice, "-s", SPEED, "-w", out, text)
        return read_wav(out)

    def spoken_length(self, word):
        key = word.lower()
        if key not in self.word_ms:
            samples = self.say(word, self.work / "word.wav")
            first, last = voiced_bounds(samples)
            self.word_ms[key] = max(1, last - first)
        return self.word_ms[key]


def parse_episode(path):
    """A header of "key: value" lines, "---", then blocks of en:/zh:/ja: lines."""
    head, _, body = path.read_text(encoding="utf-8").partition("\n---\n")
    meta = {}
    for line in head.splitlines():
        if line.strip():
            key, _, value = line.partition(":")
            meta[key.strip()] = value.strip()
    sentences = []
    for block in re.split(r"\n\s*\n", body.strip()):
        lines = {}
        for line in block.splitlines():
            key, _, value = line.partition(":")
            lines[key.strip()] = value.strip()
        if set(lines) != {"en", "zh", "ja"} or not all(lines.values()):
            raise SystemExit(f"{path}: every block needs en, zh and ja lines: {block[:60]!r}")
        sentences.append(lines)
    for key in ("guid", "show", "title", "published", "description"):
        if key not in meta:
            raise SystemExit(f"{path}: missing {key}")
    meta["slug"] = path.stem
    meta["sentences"] = sentences
    return meta


def speak_episode(ep, speaker, work):
    """Speech of every sentence joined with pauses; sentence and word times from the synthesis."""
    audio = silence(LEAD_MS)
    transcript = []
    for idx, s in enumerate(ep["sentences"]):
        samples = speaker.say(s["en"], work / "sentence.wav")
        first, last = voiced_bounds(samples)
        start = len(audio)
        audio.extend(samples)
        words = WORD_PATTERN.findall(s["en"])
        # Each word takes the sentence's voiced span in proportion to its own spoken length.
        lengths = [speaker.spoken_length(w) for w in words]
        scale = (last - first) / sum(lengths) if lengths else 0
        at = start + first
        timed = []
        for w, length in zip(words, lengths):
            end = at + length * scale
            timed.append({"text": w, "start_ms": ms(at), "end_ms": ms(end)})
            at = end
        transcript.append(
            {"idx": idx, "start_ms": ms(start + first), "end_ms": ms(start + last), "text": s["en"], "words": timed})
        audio.extend(silence(SENTENCE_GAP_MS))
    return audio, transcript


def make_ad(work, text):
    """A 30 s spot: a jingle, another voice, a jingle, padded to exactly 30 s."""
    jingle = work / "jingle.wav"
    run("sox", "-n", "-r", RATE, "-c", "1", "-b", "16", jingle, "synth", "0.35", "pluck", "C5", "synth", "0.35",
        "pluck", "E5", ":", "synth", "0.35", "pluck", "G5", "gain", "-6")
    voice = Speaker(work, "en-gb+f3").say(text, work / "ad_voice.wav")
    ad = read_wav(jingle)
    ad.extend(silence(300))
    ad.extend(voice)
    ad.extend(silence(300))
    ad.extend(read_wav(jingle))
    want = int(RATE * AD_MS / 1000)
    if len(ad) > want:
        raise SystemExit("the ad text is longer than 30 s")
    ad.extend(array.array("h", bytes(2 * (want - len(ad)))))
    return ad


def encode_mp3(wav, mp3, title):
    run("ffmpeg", "-loglevel", "error", "-y", "-i", wav, "-codec:a", "libmp3lame", "-b:a", "64k", "-ar", RATE,
        "-metadata", f"title={title}", mp3)


def draw_cover(show, out):
    top, bottom = show["colors"]
    run("convert", "-size", "600x600", f"gradient:{top}-{bottom}", "-font", "DejaVu-Sans-Bold",
        "-fill", "white", "-stroke", "none", "-draw", "circle 300,230 300,120",
        "-gravity", "center",
        "-pointsize", "180", "-fill", top, "-annotate", "+0-70", show["mark"],
        "-pointsize", "46", "-fill", "white", "-annotate", "+0+130", show["cover_line_1"],
        "-pointsize", "46", "-annotate", "+0+190", show["cover_line_2"], out)


def rfc822(iso):
    from datetime import datetime
    return datetime.strptime(iso, "%Y-%m-%dT%H:%M:%SZ").strftime("%a, %d %b %Y %H:%M:%S +0000")


def xml_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;"))


def write_feed(show, episodes, out):
    items = []
    for ep in episodes:
        items.append(f"""    <item>
      <title>{xml_escape(ep['title'])}</title>
      <guid isPermaLink="false">{ep['guid']}</guid>
      <pubDate>{rfc822(ep['published'])}</pubDate>
      <description>{xml_escape('<p>' + ep['description'] + '</p>')}</description>
      <enclosure url="{BASE}/files/audio/{ep['slug']}.mp3" length="{ep['bytes']}" type="audio/mpeg"/>
      <itunes:duration>{ep['duration_ms'] // 1000}</itunes:duration>
      <itunes:explicit>false</itunes:explicit>
    </item>""")
    out.write_text(f"""<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd">
  <channel>
    <title>{xml_escape(show['title'])}</title>
    <link>{BASE}/files/feeds/{show['id']}.xml</link>
    <language>en</language>
    <itunes:author>{xml_escape(show['author'])}</itunes:author>
    <description>{xml_escape(show['summary'])}</description>
    <itunes:image href="{BASE}/files/covers/{show['id']}.png"/>
{chr(10).join(items)}
  </channel>
</rss>
""", encoding="utf-8")


def read_dictionary():
    """word, phonetic, senses ("pos|中文|English" joined by " ;; "), base form (optional)."""
    table = {}
    for n, line in enumerate((CONTENT / "dictionary.tsv").read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        cols = line.split("\t")
        if len(cols) < 3:
            raise SystemExit(f"dictionary.tsv:{n}: expected word, phonetic, senses")
        senses = []
        for sense in cols[2].split(" ;; "):
            parts = sense.split("|")
            if len(parts) != 3:
                raise SystemExit(f"dictionary.tsv:{n}: a sense is pos|Chinese|English: {sense!r}")
            senses.append({"part_of_speech": parts[0], "definition": parts[1], "definition_en": parts[2]})
        word = cols[0].strip().lower()
        if word in table:
            raise SystemExit(f"dictionary.tsv:{n}: {word} twice")
        table[word] = {"phonetic": cols[1].strip(), "senses": senses,
                       "base": cols[3].strip() if len(cols) > 3 and cols[3].strip() else None}
    return table


def dictionary_answers(table):
    words = {}
    for word, e in table.items():
        content = {"phonetics": [{"label": "US", "us": f"/{e['phonetic']}/", "uk": f"/{e['phonetic']}/"}],
                   "senses": e["senses"], "tags": [], "examples": []}
        if e["base"]:
            content["base_form"] = e["base"]
        words[word] = {"word": word, "schema_version": 2, "content": content}
    return {"words": words}


def offline_database(table, out_dir):
    """The offline dictionary's file in the shape the app downloads: gzip and a .sha256 beside it."""
    out_dir.mkdir(parents=True, exist_ok=True)
    db = out_dir / "ecdict-v2.db"
    db.unlink(missing_ok=True)
    con = sqlite3.connect(db)
    con.executescript("""
CREATE TABLE "stardict" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "word" VARCHAR(64) COLLATE NOCASE NOT NULL UNIQUE, "sw" VARCHAR(64) COLLATE NOCASE NOT NULL,
  "phonetic" VARCHAR(64), "definition" TEXT, "translation" TEXT, "pos" VARCHAR(16),
  "collins" INTEGER DEFAULT(0), "oxford" INTEGER DEFAULT(0), "tag" VARCHAR(64), "bnc" INTEGER DEFAULT(NULL),
  "frq" INTEGER DEFAULT(NULL), "exchange" TEXT, "detail" TEXT, "audio" TEXT);
CREATE INDEX "stardict_3" ON stardict (sw, word collate nocase);
CREATE TABLE "glimra" ("word" VARCHAR(64) COLLATE NOCASE NOT NULL, "content" TEXT);
""")
    for word, e in sorted(table.items()):
        sw = "".join(c for c in word.lower() if c.isalnum())
        con.execute("INSERT INTO stardict (word, sw, phonetic, definition, translation, pos, exchange) VALUES (?,?,?,?,?,?,?)",
                    (word, sw, e["phonetic"], "\n".join(f"{s['part_of_speech']} {s['definition_en']}" for s in e["senses"]),
                     "\n".join(f"{s['part_of_speech']} {s['definition']}" for s in e["senses"]), "",
                     f"0:{e['base']}" if e["base"] else ""))
    con.commit()
    con.close()
    gz = out_dir / "ecdict-v2.db.gz"
    with open(db, "rb") as src, gzip.GzipFile(gz, "wb", mtime=0) as dst:
        shutil.copyfileobj(src, dst)
    digest = hashlib.sha256(gz.read_bytes()).hexdigest()
    (out_dir / "ecdict-v2.db.gz.sha256").write_text(f"{digest}  ecdict-v2.db.gz\n")
    db.unlink()


def make_puzzles(out_dir, count=4):
    """Background pictures with a gap and the matching piece, for the slider check."""
    out_dir.mkdir(parents=True, exist_ok=True)
    width, height, size = 320, 180, 48
    puzzles = []
    spots = [(178, 52), (222, 96), (146, 24), (250, 70)]
    colours = ["steelblue-khaki", "seagreen-wheat", "slateblue-lightpink", "darkcyan-navajowhite"]
    for n in range(count):
        x, y = spots[n % len(spots)]
        bg = out_dir / f"bg{n}.png"
        run("convert", "-seed", 40 + n, "-size", f"{width}x{height}", f"plasma:{colours[n % len(colours)]}",
            "-blur", "0x1", bg)
        piece = out_dir / f"piece{n}.png"
        run("convert", bg, "-crop", f"{size}x{size}+{x}+{y}", "+repage", "-bordercolor", "white", "-border", "0",
            "-fill", "none", "-stroke", "white", "-strokewidth", "2", "-draw", f"rectangle 1,1 {size - 2},{size - 2}", piece)
        run("convert", bg, "-fill", "#00000088", "-stroke", "white", "-strokewidth", "2",
            "-draw", f"rectangle {x},{y} {x + size - 1},{y + size - 1}", bg)
        puzzles.append({"background": f"captcha/bg{n}.png", "slider": f"captcha/piece{n}.png",
                        "x": x, "y": y, "width": width, "height": height, "slider_size": size})
    return {"puzzles": puzzles}


def check_coverage(episodes, table):
    missing = set()
    for ep in episodes:
        for s in ep["sentences"]:
            for w in WORD_PATTERN.findall(s["en"]):
                if w.lower().replace("\u2019", "'") not in table:
                    missing.add(w.lower())
    if missing:
        raise SystemExit("dictionary.tsv lacks: " + " ".join(sorted(missing)))


def testdata_dir():
    """The shared real test files: MERLOWAVE_TESTDATA, else ../shared/testdata beside the checkout."""
    if os.environ.get("MERLOWAVE_TESTDATA"):
        return Path(os.environ["MERLOWAVE_TESTDATA"])
    return HERE.parent.parent / "shared" / "testdata"


def mdict_link_demo(out_dir):
    """One small MDict ZIP for the import from a link, served over TLS on loopback with a
    certificate made here (cert.pem is also the root the app is handed; nothing of it goes into git)."""
    mdx = testdata_dir() / "mdict" / "knifer" / "NameOfPlants.mdx"
    if not mdx.is_file():
        print(f"no {mdx}: the demo has no MDict ZIP to download", flush=True)
        return
    out_dir.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(out_dir / "plants.zip", "w", zipfile.ZIP_DEFLATED) as z:
        z.write(mdx, "NameOfPlants.mdx")
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-days", "3650", "-subj", "/CN=Merlowave demo", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
        "-keyout", str(out_dir / "key.pem"), "-out", str(out_dir / "cert.pem"), stderr=subprocess.DEVNULL)
    os.chmod(out_dir / "key.pem", 0o600)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--fingerprint-tool", required=True)
    args = ap.parse_args()
    out = Path(args.out)
    if out.exists():
        shutil.rmtree(out)
    for sub in ("files/audio", "files/covers", "files/feeds", "files/transcripts", "files/fingerprints"):
        (out / sub).mkdir(parents=True, exist_ok=True)

    catalog = json.loads((CONTENT / "catalog.json").read_text(encoding="utf-8"))
    shows = {s["id"]: s for s in catalog["shows"]}
    episodes = [parse_episode(p) for p in sorted((CONTENT / "episodes").glob("*.txt"))]
    table = read_dictionary()
    check_coverage(episodes, table)

    statuses = []
    sentences_by_text = {}
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        speaker = Speaker(work, "en-us")
        for ep in episodes:
            if ep["show"] not in shows:
                raise SystemExit(f"{ep['slug']}: unknown show {ep['show']}")
            audio, transcript = speak_episode(ep, speaker, work)
            clean = work / f"{ep['slug']}.wav"
            write_wav(clean, audio)
            ep["transcript_ms"] = ms(len(audio))
            served = clean
            if ep.get("ad_after"):
                # The served audio has a 30 s spot after the given sentence; the transcript and
                # the reference fingerprint stay those of the ad-free audio.
                cut_ms = transcript[int(ep["ad_after"])]["end_ms"] + SENTENCE_GAP_MS // 2
                cut = int(RATE * cut_ms / 1000)
                with_ad = audio[:cut] + make_ad(work, ep["ad_text"]) + audio[cut:]
                served = work / f"{ep['slug']}.ad.wav"
                write_wav(served, with_ad)
                ep["ad_start_ms"] = cut_ms
                run(args.fingerprint_tool, "reference", clean, out / "files/fingerprints" / f"{ep['slug']}.zufp")
            ep["duration_ms"] = ms(len(read_wav(served)))
            mp3 = out / "files/audio" / f"{ep['slug']}.mp3"
            encode_mp3(served, mp3, ep["title"])
            ep["bytes"] = mp3.stat().st_size
            tdir = out / "files/transcripts"
            (tdir / f"{ep['slug']}.en.json").write_text(json.dumps(transcript, ensure_ascii=False, indent=1), encoding="utf-8")
            for lang, key in (("zh-Hans", "zh"), ("ja", "ja")):
                rows = [{"idx": i, "text": s[key]} for i, s in enumerate(ep["sentences"])]
                (tdir / f"{ep['slug']}.{lang}.json").write_text(json.dumps(rows, ensure_ascii=False, indent=1), encoding="utf-8")
            for s in ep["sentences"]:
                sentences_by_text[s["en"]] = {"zh-Hans": s["zh"], "ja": s["ja"]}
            status = {"show_id": ep["show"], "rss_guid": ep["guid"], "status": "ready", "episode_id": f"ep-{ep['slug']}",
                      "transcript_url": f"{BASE}/files/transcripts/{ep['slug']}.en.json",
                      "translations": {lang: [{"source": 3, "url": f"{BASE}/files/transcripts/{ep['slug']}.{lang}.json"}]
                                       for lang in ("zh-Hans", "ja")},
                      "transcript_audio_duration_ms": ep["transcript_ms"], "dai_state": "no"}
            if ep.get("ad_after"):
                status["fingerprint_url"] = f"{BASE}/files/fingerprints/{ep['slug']}.zufp"
                status["dai_state"] = "yes"
            statuses.append(status)
            # What a driving script needs to check the subtitle against the speech.
            (tdir / f"{ep['slug']}.timing.json").write_text(json.dumps(
                {"guid": ep["guid"], "show_id": ep["show"], "ad_start_ms": ep.get("ad_start_ms"),
                 "ad_ms": AD_MS if ep.get("ad_after") else 0, "transcript_ms": ep["transcript_ms"],
                 "duration_ms": ep["duration_ms"]}, indent=1), encoding="utf-8")
            print(f"  {ep['slug']}: {ep['duration_ms'] / 1000:.0f} s, {len(transcript)} sentences", flush=True)

    for show in catalog["shows"]:
        draw_cover(show, out / "files/covers" / f"{show['id']}.png")
        write_feed(show, [e for e in episodes if e["show"] == show["id"]], out / "files/feeds" / f"{show['id']}.xml")

    def cover(show_id):
        return f"{BASE}/files/covers/{show_id}.png"

    def chart_item(s):
        return {"show_id": s["id"], "title": s["title"], "author": s["author"], "cover_url": cover(s["id"]),
                "cefr_level": s["cefr"], "explicitness": "notExplicit"}

    def episode_item(e):
        s = shows[e["show"]]
        return {"show_id": s["id"], "rss_guid": e["guid"], "title": e["title"],
                "audio_url": f"{BASE}/files/audio/{e['slug']}.mp3", "show_title": s["title"], "author": s["author"],
                "cover_url": cover(s["id"]), "duration_ms": e["duration_ms"], "published_at": e["published"],
                "explicitness": "notExplicit", "cefr_level": s["cefr"]}

    charts = {"all": [chart_item(s) for s in catalog["shows"]]}
    picks = {"all": [episode_item(e) for e in sorted(episodes, key=lambda e: e["published"], reverse=True)]}
    for c in catalog["categories"]:
        gid = c["genre_id"]
        charts[gid] = [chart_item(s) for s in catalog["shows"] if gid in s["categories"]]
        picks[gid] = [episode_item(e) for e in episodes if gid in shows[e["show"]]["categories"]]
    (out / "catalog.json").write_text(json.dumps({"charts": charts, "episodes": picks}, ensure_ascii=False, indent=1), encoding="utf-8")

    search_items = []
    for s in catalog["shows"]:
        item = chart_item(s)
        item["collection_id"] = s["collection_id"]
        item["directory"] = {"wrapperType": "track", "kind": "podcast", "collectionId": s["collection_id"],
                             "trackId": s["collection_id"], "artistName": s["author"], "collectionName": s["title"],
                             "trackName": s["title"], "feedUrl": f"{BASE}/files/feeds/{s['id']}.xml",
                             "artworkUrl30": cover(s["id"]), "artworkUrl60": cover(s["id"]),
                             "artworkUrl100": cover(s["id"]), "artworkUrl600": cover(s["id"]),
                             "collectionExplicitness": "notExplicit", "trackCount": sum(1 for e in episodes if e["show"] == s["id"]),
                             "primaryGenreName": "Education", "country": "USA"}
        search_items.append(item)
    (out / "search.json").write_text(json.dumps({"shows": search_items}, ensure_ascii=False, indent=1), encoding="utf-8")

    routes = [
        {"method": "GET", "path": "/api/v1/app/bootstrap", "data": {
            "version_policy": {"status": "none", "latest_version": "0.1.0", "latest_build": 1},
            "runtime_config": {"config_version": "demo-1", "ttl_seconds": 86400, "captcha_provider": "zu_slider_captcha",
                               "podcast": {"categories": catalog["categories"]}}}},
        {"method": "GET", "path": "/api/v1/podcast/net-probe", "data": {"targets": [f"{BASE}/files/probe.txt"]}},
        {"method": "GET", "path": "/api/v1/podcast/takedowns",
         "data": {"version": "demo-1", "show_ids": [], "apple_collection_ids": [], "episodes": []}},
        {"method": "POST", "path": "/api/v1/podcast/transcripts/batch", "data": {"items": statuses}},
    ]
    for s in catalog["shows"]:
        routes.append({"method": "GET", "path": f"/api/v1/podcast/shows/{s['id']}", "data": {
            "id": s["id"], "title": s["title"], "author": s["author"], "cover_url": cover(s["id"]), "summary": s["summary"],
            "feed_url": f"{BASE}/files/feeds/{s['id']}.xml", "cefr_level": s["cefr"], "is_faved": False,
            "transcribable": True, "reachability": 0}})
    (out / "routes.json").write_text(json.dumps({"routes": routes}, ensure_ascii=False, indent=1), encoding="utf-8")
    (out / "files/probe.txt").write_text("ok\n")

    (out / "dictionary.json").write_text(json.dumps(dictionary_answers(table), ensure_ascii=False), encoding="utf-8")
    (out / "explain.json").write_text(json.dumps({"sentences": sentences_by_text}, ensure_ascii=False), encoding="utf-8")
    offline_database(table, out / "storage/apps/merlowave/dict")
    (out / "captcha.json").write_text(json.dumps(make_puzzles(out / "captcha"), indent=1), encoding="utf-8")
    shutil.copy(CONTENT / "accounts.json", out / "accounts.json")
    mdict_link_demo(out / "mdict")
    print(f"demo content in {out}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
