#!/usr/bin/env python3
"""routes.json for scripts/show_page_shots: one show over a real feed, transcript statuses for
its first episodes, an author's shows, a show that fails and a show whose feed is missing."""
import json
import sys
import xml.etree.ElementTree as ET

feed, base = sys.argv[1], sys.argv[2]
root = ET.parse(feed).getroot()
guids = [(item.findtext("guid") or "").strip() for item in root.find("channel").findall("item")]

def show(show_id, title, feed_path, cover, summary, cefr="b2", reach=0):
    return {"id": show_id, "title": title, "author": "Giant Bomb", "cover_url": f"{base}/files/{cover}",
            "summary": summary, "feed_url": f"{base}/files/{feed_path}" if feed_path else "",
            "cefr_level": cefr, "is_faved": False, "transcribable": True, "reachability": reach}

summary = ("The Giant Bomb staff discuss the latest video game news and new releases, taste-test "
           "questionable beverages, and get wildly off-topic. More at https://www.giantbomb.com/podcasts/ "
           "and on the forums.\nNew episodes every Tuesday.")
statuses = []
langs = [["zh-Hans", "ja"], ["en"], None, None, ["zh-Hans"], None]
kinds = ["ready", "ready", "processing", "queued", "ready", "none"]
for i, guid in enumerate(guids[:12]):
    k = kinds[i % len(kinds)]
    entry = {"show_id": "gb", "rss_guid": guid, "status": k}
    if k == "ready":
        entry["transcript_url"] = f"{base}/files/t/{i}.json"
        entry["translation_urls"] = {lang: f"{base}/files/t/{i}.{lang}.json" for lang in langs[i % len(langs)]}
    statuses.append(entry)

routes = [
    {"method": "GET", "path": "/api/v1/app/bootstrap", "data": {
        "version_policy": {"status": "none", "latest_version": "0.1.0", "latest_build": 1},
        "runtime_config": {"config_version": "local-1", "ttl_seconds": 86400,
                           "captcha_provider": "zu_slider_captcha"}}},
    {"method": "GET", "path": "/api/v1/podcast/shows/gb",
     "data": show("gb", "Giant Bombcast", "giantbomb.rss", "cover-gb.jpg", summary, reach=2)},
    {"method": "GET", "path": "/api/v1/podcast/shows/nofeed",
     "data": show("nofeed", "Giant Bomb Presents", "missing.rss", "cover-2.jpg", "", cefr="")},
    {"method": "GET", "path": "/api/v1/podcast/shows/broken", "status": 500, "code": 500,
     "message": "boom", "data": None},
    {"method": "POST", "path": "/api/v1/podcast/transcripts/batch", "data": {"items": statuses}},
    {"method": "GET", "path": "/api/v1/podcast/shows", "data": {"items": [
        {"show_id": "gb", "title": "Giant Bombcast", "cover_url": f"{base}/files/cover-gb.jpg"},
        {"show_id": "nofeed", "title": "Giant Bomb Presents: The Long Title of a Show That Needs Two Lines",
         "cover_url": f"{base}/files/cover-2.jpg"},
        {"show_id": "s3", "title": "Bombcast Beast", "cover_url": f"{base}/files/cover-1.jpg"},
        {"show_id": "s4", "title": "巨弹播客", "cover_url": f"{base}/files/cover-3.jpg"},
        {"show_id": "s5", "title": "Explicit Hour", "cover_url": "", "explicitness": "explicit"},
    ]}},
]
print(json.dumps({"directories": {"/files/": "media"}, "routes": routes}, ensure_ascii=False, indent=1))
