/*
 * Turns an icon's name, size and colour into an image URL, and turns that URL back into a painted
 * image. source() rounds and limits the values and writes them into the URL; the QML engine hands
 * the part after the provider id to requestImage(), where parseId() checks it again and paint()
 * draws it through a small SVG document. Equal inputs give equal URLs, which is what lets QML's
 * image cache share one picture. Both directions look names up in the same constant table.
 * install() must register the provider before an engine can load such URLs.
 */
#include "components/player_icons.h"

#include <QHash>
#include <QPainter>
#include <QQmlEngine>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The table is built on the first call, and the language guards that step against two threads
// arriving at once. Nothing changes it afterwards, so image requests on a loader thread can read
// it while the GUI thread builds URLs. A key becomes one segment of the URL, so it must not
// contain '/', on which parseId() splits.
const QHash<QString, PlayerIconImages::Paths> &table()
{
    // Each entry gives the fill path first and the stroke path second; nullptr leaves that layer
    // out. The pointers refer to string literals, so copies of a Paths stay valid without owning
    // anything. Coordinates run from 0 to 24 with the centre at 12,12: "plus" reaches from 5 to 19
    // on both axes.
    static const QHash<QString, PlayerIconImages::Paths> paths {
        { u"play"_s,
            { "M8 5.2v13.6a.8.8 0 0 0 1.2.7l10.6-6.8a.8.8 0 0 0 0-1.4L9.2 4.5a.8.8 0 0 0-1.2.7z", nullptr } },
        { u"pause"_s, { "M6.5 5h3.6v14H6.5zM13.9 5h3.6v14h-3.6z", nullptr } },
        { u"repeat"_s,
            { nullptr,
                "M17 2.5l3 3-3 3M4 11.5v-1.5a4.5 4.5 0 0 1 4.5-4.5H20M7 21.5l-3-3 3-3M20 12.5V14a4.5 4.5 0 0 "
                "1-4.5 4.5H4" } },
        { u"list"_s, { nullptr, "M9 6h11M9 12h11M9 18h11M4.5 6h.5M4.5 12h.5M4.5 18h.5" } },
        { u"moon"_s, { nullptr, "M20.5 13.6A8.5 8.5 0 1 1 10.4 3.5a6.8 6.8 0 0 0 10.1 10.1z" } },
        { u"moonFilled"_s, { "M20.5 13.6A8.5 8.5 0 1 1 10.4 3.5a6.8 6.8 0 0 0 10.1 10.1z", nullptr } },
        { u"skipStart"_s,
            { "M18.5 5.6v12.8a.7.7 0 0 1-1.1.6L9 12.6a.7.7 0 0 1 0-1.2l8.4-6.4a.7.7 0 0 1 1.1.6z",
                "M6 5v14" } },
        { u"skipEnd"_s,
            { "M5.5 5.6v12.8a.7.7 0 0 0 1.1.6L15 12.6a.7.7 0 0 0 0-1.2L6.6 5a.7.7 0 0 0-1.1.6z",
                "M18 5v14" } },
        { u"captions"_s,
            { nullptr,
                "M4 5h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2zM6.5 15h4M13 "
                "15h4.5M6.5 11.5h2M11 11.5h6.5" } },
        { u"chevronLeft"_s, { nullptr, "M15 5.5L8.5 12l6.5 6.5" } },
        { u"chevronRight"_s, { nullptr, "M9 5.5l6.5 6.5L9 18.5" } },
        { u"chevronUp"_s, { nullptr, "M5.5 15L12 8.5l6.5 6.5" } },
        { u"chevronDown"_s, { nullptr, "M5.5 9l6.5 6.5L18.5 9" } },
        { u"speakerMuted"_s, { "M3.5 9h3.8L12.5 4.8v14.4L7.3 15H3.5z", "M16 9.5l5 5M21 9.5l-5 5" } },
        { u"speakerLow"_s, { "M3.5 9h3.8L12.5 4.8v14.4L7.3 15H3.5z", "M15.8 9.2a4 4 0 0 1 0 5.6" } },
        { u"speakerHigh"_s,
            { "M3.5 9h3.8L12.5 4.8v14.4L7.3 15H3.5z",
                "M15.8 9.2a4 4 0 0 1 0 5.6M18.6 6.4a8 8 0 0 1 0 11.2" } },
        { u"arrowBack"_s, { nullptr, "M12 4A8 8 0 1 1 4 12M14.6 1.6L12 4l2.6 2.6" } },
        { u"arrowForward"_s, { nullptr, "M12 4a8 8 0 1 0 8 8M9.4 1.6L12 4 9.4 6.6" } },
        { u"fullscreen"_s, { nullptr, "M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5" } },
        { u"exitFullscreen"_s, { nullptr, "M9 4v5H4M15 4v5h5M9 20v-5H4M15 20v-5h5" } },
        { u"download"_s,
            { nullptr, "M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18zM12 7.5v8.5M8.5 12.8L12 16.3l3.5-3.5" } },
        { u"disc"_s, { "M12 2.2a9.8 9.8 0 1 1 0 19.6a9.8 9.8 0 1 1 0-19.6z", nullptr } },
        { u"arrowDown"_s, { nullptr, "M12 6v12M7 13l5 5 5-5" } },
        { u"arrowUp"_s, { nullptr, "M12 18V6M7 11l5-5 5 5" } },
        { u"trash"_s, { nullptr, "M4.5 7h15M9.5 7V4.5h5V7M6.5 7l1 12.5h9l1-12.5M10 10.5v6M14 10.5v6" } },
        { u"dragHandle"_s, { nullptr, "M5 9h14M5 15h14" } },
        { u"check"_s, { nullptr, "M5 12.5l4.5 4.5L19 7.5" } },
        { u"musicList"_s,
            { "M18 16.5a2.5 2.5 0 1 1-5 0a2.5 2.5 0 1 1 5 0z",
                "M3.5 6h10M3.5 11h10M3.5 16h6M18 16.5V4.5l3 1.2" } },
        { u"speedometer"_s, { nullptr, "M3.5 17.5a8.5 8.5 0 1 1 17 0M12 17.5l4.2-5.8M7 17.5h0M17 17.5h0" } },
        { u"antenna"_s,
            { "M13.5 11.5a1.5 1.5 0 1 1-3 0a1.5 1.5 0 1 1 3 0z",
                "M12 12v9M8.5 21h7M8.2 7.8a5.4 5.4 0 0 0 0 7.4M15.8 7.8a5.4 5.4 0 0 1 0 7.4M5.2 4.8a9.6 9.6 "
                "0 0 0 0 13.4M18.8 4.8a9.6 9.6 0 0 1 0 13.4" } },
        { u"archive"_s, { nullptr, "M3.5 4.5h17v4.5h-17zM5 9v10.5h14V9M10 13h4" } },
        { u"close"_s, { nullptr, "M6 6l12 12M18 6L6 18" } },
        { u"captionsFilled"_s,
            { "M4 5h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2zM6 14h5v2H6zM12.5 "
              "14H18v2h-5.5zM6 10.5h3v2H6zM10.5 10.5H18v2h-7.5z",
                nullptr } },
        { u"clock"_s, { nullptr, "M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18zM12 7v5l3.5 2" } },
        { u"sync"_s,
            { nullptr, "M19.5 9A8 8 0 0 0 5 7.5M4.5 15A8 8 0 0 0 19 16.5M5 3.5v4h4M19 20.5v-4h-4" } },
        { u"heart"_s,
            { nullptr,
                "M12 20s-7.5-4.6-7.5-10A4.3 4.3 0 0 1 12 7.4 4.3 4.3 0 0 1 19.5 10c0 5.4-7.5 10-7.5 10z" } },
        { u"playNext"_s, { nullptr, "M4 6h11M4 11h11M4 16h6M17 13v7M13.5 16.5h7" } },
        { u"plus"_s, { nullptr, "M12 5v14M5 12h14" } },
        { u"more"_s,
            { "M5 10.5a1.5 1.5 0 1 0 0 3 1.5 1.5 0 1 0 0-3zM12 10.5a1.5 1.5 0 1 0 0 3 1.5 1.5 0 1 0 0-3zM19 "
              "10.5a1.5 1.5 0 1 0 0 3 1.5 1.5 0 1 0 0-3z",
                nullptr } },
        { u"wifiOff"_s,
            { nullptr,
                "M2.5 8.5a14 14 0 0 1 19 0M5.5 12a9.5 9.5 0 0 1 13 0M8.5 15.5a5 5 0 0 1 7 0M12 19.5h.01M3 "
                "3l18 18" } },
        { u"feedback"_s, { nullptr, "M4 5h16v11H9l-5 4zM12 8v3.5M12 13.5h.01" } },
        // The share and moderation menus' icons.
        { u"link"_s,
            { nullptr,
                "M10 14a4.5 4.5 0 0 0 6.4 0l3-3a4.5 4.5 0 0 0-6.4-6.4l-1.2 1.2M14 10a4.5 4.5 0 0 0-6.4 "
                "0l-3 3a4.5 4.5 0 0 0 6.4 6.4l1.2-1.2" } },
        { u"share"_s,
            { nullptr,
                "M12 15V3.5M7.5 8L12 3.5 16.5 8M5 12.5V19a1.5 1.5 0 0 0 1.5 1.5h11A1.5 1.5 0 0 0 19 "
                "19v-6.5" } },
        // The log page's levels.
        { u"bug"_s,
            { nullptr,
                "M8 9.5h8V15a4 4 0 0 1-8 0zM9.5 9.5a2.5 2.5 0 0 1 5 0M3.5 12.5H8M16 12.5h4.5M5 7.5l3 2M19 "
                "7.5l-3 2M5 18.5l3-2M19 18.5l-3-2" } },
        { u"info"_s, { nullptr, "M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18zM12 11v5.5M12 7.8h.01" } },
        { u"warning"_s, { nullptr, "M12 3.5L21.5 20h-19zM12 10v4.5M12 17.2h.01" } },
        { u"noEntry"_s, { nullptr, "M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18zM7.5 12h9" } },
        { u"eyeSlash"_s,
            { nullptr,
                "M3 12s3.5-6.5 9-6.5S21 12 21 12s-3.5 6.5-9 6.5S3 12 3 12zM12 9.5a2.5 2.5 0 1 1 0 5 "
                "2.5 2.5 0 0 1 0-5zM4 4l16 16" } },
        { u"uTurn"_s, { nullptr, "M9 14L4.5 9.5 9 5M4.5 9.5H15a4.5 4.5 0 0 1 0 9h-3" } },
        { u"waveform"_s, { nullptr, "M3 12h2M7 8v8M11 4v16M15 7v10M19 10v4M21 12h0" } },
        { u"mic"_s,
            { nullptr,
                "M12 3.5a3 3 0 0 1 3 3v5a3 3 0 0 1-6 0v-5a3 3 0 0 1 3-3zM6 11.5a6 6 0 0 0 12 0M12 17.5v3" } },
        { u"language"_s,
            { nullptr, "M3 5h10M8 3v2M5 5c1 4 4 7 7.5 8.5M11 5c-1 4-4 7-7.5 8.5M13 21l4-9 4 9M14.5 18h5" } },
        { u"arrowBack"_s, { nullptr, "M20 12H5M11 5.5L4.5 12l6.5 6.5" } },
        // The subtitle views' icons.
        { u"copy"_s,
            { nullptr,
                "M9 9h10.5a1.5 1.5 0 0 1 1.5 1.5V20a1.5 1.5 0 0 1-1.5 1.5H10.5A1.5 1.5 0 0 1 9 20zM15 "
                "9V4.5A1.5 1.5 0 "
                "0 0 13.5 3H4.5A1.5 1.5 0 0 0 3 4.5v9A1.5 1.5 0 0 0 4.5 15H9" } },
        { u"sparkles"_s,
            { nullptr,
                "M10 3l1.8 5.2L17 10l-5.2 1.8L10 17l-1.8-5.2L3 10l5.2-1.8zM18 14l.9 2.1L21 17l-2.1.9L18 "
                "20l-.9-2.1L15 "
                "17l2.1-.9z" } },
        { u"bookmark"_s, { nullptr, "M6.5 3.5h11v17l-5.5-4-5.5 4z" } },
        { u"bookmarkFilled"_s, { "M6.5 3.5h11v17l-5.5-4-5.5 4z", nullptr } },
        { u"bookFilled"_s,
            { "M5 5a2 2 0 0 1 2-2h12v15H7a2 2 0 0 0-2 2z", "M5 20a1.5 1.5 0 0 0 1.5 1.5H19" } },
        { u"refresh"_s, { nullptr, "M20 11a8 8 0 1 0-2.3 5.7M20 4.5V11h-6.5" } },
        { u"folder"_s, { nullptr, "M3.5 6h6l2 2.5h9v10h-17z" } },
        { u"folderPlus"_s, { nullptr, "M3.5 6h6l2 2.5h9v10h-17zM12 11v5M9.5 13.5h5" } },
        { u"link"_s,
            { nullptr,
                "M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 "
                "5.7l1-1" } },
        { u"info"_s, { nullptr, "M12 3a9 9 0 1 1 0 18 9 9 0 0 1 0-18zM12 11v5.5M12 7.6v.4" } },
        // The sign-in screens' icons.
        { u"phone"_s,
            { nullptr,
                "M8 2.5h8a1.5 1.5 0 0 1 1.5 1.5v16a1.5 1.5 0 0 1-1.5 1.5H8A1.5 1.5 0 0 1 6.5 20V4A1.5 1.5 0 "
                "0 "
                "1 8 2.5zM10.5 18.5h3" } },
        { u"lock"_s, { nullptr, "M6 10.5h12v10H6zM8.5 10.5v-3a3.5 3.5 0 0 1 7 0v3M12 14.5v2.5" } },
        { u"eye"_s,
            { nullptr,
                "M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12zM12 9a3 3 0 1 1 0 6 3 3 "
                "0 0 1 0-6z" } },
        { u"eyeOff"_s,
            { nullptr,
                "M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12zM12 9a3 3 0 1 1 0 6 3 3 "
                "0 0 1 0-6zM4 "
                "4l16 16" } },
        { u"circle"_s, { nullptr, "M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18z" } },
        { u"apple"_s,
            { "M16.4 12.6c0-2.3 1.9-3.4 2-3.5-1.1-1.6-2.8-1.8-3.4-1.8-1.4-.1-2.8.9-3.5.9s-1.8-.8-3-.8c-1.5 "
              "0-3 .9-3.8 2.3-1.6 2.8-.4 7 1.2 9.3.8 1.1 1.7 2.4 2.9 2.3 1.2 0 1.6-.7 3-.7s1.8.7 3 .7c1.3 0 "
              "2.1-1.1 2.8-2.3.9-1.3 1.3-2.5 1.3-2.6-.1 0-2.5-1-2.5-3.8zM14.1 5.7c.6-.8 1.1-1.8 1-2.9-.9 "
              "0-2.1.6-2.7 1.4-.6.7-1.1 1.8-1 2.8 1 .1 2.1-.5 2.7-1.3z",
                nullptr } },
        { u"wechat"_s,
            { "M9.5 4C5.4 4 2 6.8 2 10.2c0 1.9 1 3.6 2.7 4.8L4 17.5l2.8-1.4c.9.3 1.8.4 2.7.4h.5a5.6 5.6 0 0 "
              "1-.3-1.8c0-3.4 3.3-6.1 7.3-6.1h.4C16.6 5.9 13.4 4 9.5 4zM16.9 10.1c-3.3 0-5.9 2.2-5.9 4.8s2.6 "
              "4.8 5.9 4.8c.7 0 1.3-.1 1.9-.3l2.2 1.1-.6-1.9c1.5-.9 2.4-2.2 2.4-3.7 0-2.6-2.6-4.8-5.9-4.8z",
                nullptr } },
        { u"captionsBubble"_s,
            { "M4 3.5h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2h-7l-5 4v-4H4a2 2 0 0 1-2-2v-10a2 2 0 0 1 2-2z",
                nullptr } },
        { u"captionsBubbleOutline"_s,
            { nullptr,
                "M4 3.5h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2h-7l-5 4v-4H4a2 2 0 0 1-2-2v-10a2 2 0 0 1 2-2zM6.5 "
                "12.5h4M13 "
                "12.5h4.5M6.5 9h2M11 9h6.5" } },
        // The dictionary card's icons (DictIcon), drawn thinner.
        { u"dict-speaker"_s,
            { "M3.5 9h3.8L12.5 4.8v14.4L7.3 15H3.5z",
                "M15.8 9.2a4 4 0 0 1 0 5.6M18.6 6.4a8 8 0 0 1 0 11.2" } },
        { u"dict-back"_s, { nullptr, "M15 5.5L8.5 12l6.5 6.5" } },
        { u"dict-plus"_s, { nullptr, "M12 5v14M5 12h14" } },
        { u"dict-check"_s, { nullptr, "M5 12.5l4.5 4.5L19 7.5" } },
        { u"dict-sparkles"_s,
            { "M10 3l1.6 4.9L16.5 9.5l-4.9 1.6L10 16l-1.6-4.9L3.5 9.5l4.9-1.6zM17.5 13l.9 2.6 2.6.9-2.6.9-.9 "
              "2.6-.9-2.6-2.6-.9 2.6-.9z",
                nullptr } },
        { u"dict-gear"_s,
            { nullptr,
                "M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM19.4 13.5l1.6 1.2-2 3.4-1.9-.7a7 7 0 0 1-1.8 1l-.3 "
                "2h-4l-.3-2a7 7 0 0 1-1.8-1l-1.9.7-2-3.4 1.6-1.2a7 7 0 0 1 0-2.1L3 10.3l2-3.4 1.9.7a7 7 0 0 "
                "1 1.8-1l.3-2h4l.3 2a7 7 0 0 1 1.8 1l1.9-.7 2 3.4-1.6 1.2a7 7 0 0 1 0 2.1z" } },
        { u"dict-downloadCircle"_s,
            { nullptr, "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 7.5v8M8.5 12.5L12 16l3.5-3.5" } },
        { u"dict-magnifier"_s,
            { nullptr, "M10.5 4a6.5 6.5 0 1 0 0 13 6.5 6.5 0 0 0 0-13zM15.5 15.5L20 20" } },
        { u"dict-alertCircle"_s, { nullptr, "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM12 7.5v5.5M12 16.3v.2" } },
        { u"dict-globe"_s,
            { nullptr,
                "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM3 12h18M12 3c2.5 2.6 3.8 5.6 3.8 9s-1.3 6.4-3.8 "
                "9c-2.5-2.6-3.8-5.6-3.8-9S9.5 5.6 12 3z" } },
        { u"dict-refresh"_s, { nullptr, "M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4.5v4h-4" } },
        { u"dict-close"_s, { nullptr, "M6.5 6.5l11 11M17.5 6.5l-11 11" } },
        { u"dict-download"_s, { nullptr, "M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19.5h14" } },
    };
    return paths;
}

// Largest side of an icon image, in device pixels. source() clamps to it and parseId() refuses
// anything above it, so both have to use the same limit. At four bytes a pixel it keeps an image
// to 512 * 512 * 4 bytes, or 1 MiB.
constexpr int maxSide = 512;

// Writes the colour as eight hex digits in the order alpha, red, green, blue. The padding matters
// when alpha is below 16, because number() drops leading zeros: alpha 8 with full red comes out as
// "8ff0000" and becomes "08ff0000". parseId() refuses a colour of any other length.
QString hex(const QColor &c)
{
    return QString::number(c.rgba(), 16).rightJustified(8, u'0');
}

} // namespace

namespace PlayerIconImages {

// Copies the two pointers out of the table, not the path text. paint() uses this to fetch what it
// draws, while source() and parseId() only ask whether the name exists.
std::optional<Paths> paths(const QString &name)
{
    const auto it = table().constFind(name);
    if (it == table().constEnd())
        return std::nullopt;
    return *it;
}

QUrl source(
    const QString &name, double size, double devicePixelRatio, const QColor &color, double strokeUnits)
{
    // Written as a negation so that NaN is refused along with zero and negative sizes. Checking
    // the name here means an unknown icon gives an empty URL instead of one that parseId() would
    // refuse later.
    if (!(size > 0) || !table().contains(name))
        return {};
    // A ratio of zero, a negative one or NaN counts as 1, so a display that reports no usable
    // ratio still gets an icon.
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The side is in device pixels: 20 logical pixels at a ratio of 1.5 give 30. The lower bound
    // matters for tiny sizes, where 0.3 at a ratio of 1 would round to an empty image.
    const int side = std::clamp(int(std::lround(size * ratio)), 1, maxSide);
    // At least one logical pixel at small sizes (as a ShapePath would draw it).
    const double unit = size / 24.0;
    // Widths outside 0 to 24 grid units, zero and NaN included, fall back to 2. The upper bound is
    // the width of the whole grid.
    const double units = strokeUnits > 0 && strokeUnits <= 24 ? strokeUnits : 2.0;
    // `unit` is the number of logical pixels in one grid unit. The stroke is turned into pixels,
    // raised to at least 1, turned back into grid units and stored in hundredths so that the URL
    // holds a whole number. At size 24 two units stay 200. At size 6 they would be half a pixel,
    // so the stroke becomes 4 units, or 400. Size 1 gives 2400, the largest value parseId()
    // accepts.
    const int stroke = int(std::lround(std::max(1.0, units * unit) / unit * 100));
    // The first arg() fills the provider id and the name together, and each later one fills the
    // lowest place still open, so the calls must stay in this order. 20 pixels at a ratio of 2 and
    // 40 pixels at a ratio of 1 both give side 40 and stroke 200, and so share one URL.
    return QUrl(u"image://%1/%2/%3/%4/%5"_s.arg(QLatin1StringView(providerId), name)
                    .arg(side)
                    .arg(stroke)
                    .arg(hex(color)));
}

// Reads back what source() wrote, without the scheme and provider id: "play/30/200/ff00ff00" is a
// 30-pixel icon with strokes of 2 units in opaque green. An id can also come from a URL typed by
// hand in QML, so each part is checked and a bad one gives nullopt; values are not clamped here.
std::optional<Request> parseId(const QString &id)
{
    const QStringList parts = id.split(u'/');
    // The count has to be tested first, since the lines below index all four parts.
    if (parts.size() != 4 || !table().contains(parts[0]))
        return std::nullopt;
    bool sideOk = false, strokeOk = false, colorOk = false;
    const int side = parts[1].toInt(&sideOk);
    const int stroke = parts[2].toInt(&strokeOk);
    const QRgb argb = parts[3].toUInt(&colorOk, 16);
    // These limits bound the image that paint() allocates and the stroke it draws: 1 to 2400
    // hundredths is 0.01 to 24 grid units. If source() is changed to write other ranges, they have
    // to follow.
    if (!sideOk || !strokeOk || !colorOk || parts[3].size() != 8 || side < 1 || side > maxSide || stroke < 1
        || stroke > 2400)
        return std::nullopt;
    return Request { parts[0], side, stroke / 100.0, QColor::fromRgba(argb) };
}

// Builds an SVG document from the paths and renders it into a square image. An unknown name gives
// a null image.
QImage paint(const Request &request)
{
    const auto p = paths(request.name);
    if (!p)
        return {};
    // HexRgb yields "#rrggbb" without alpha, so the alpha travels separately in the opacity
    // attributes. An alpha of 128 becomes 128 / 255, written as "0.502".
    const QString rgb = request.color.name(QColor::HexRgb);
    const QString alpha = QString::number(request.color.alphaF(), 'g', 4);
    // The 24 by 24 view box maps the grid onto the image whatever its side, so path coordinates
    // and stroke widths can be written in grid units.
    QString svg = u"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"_s;
    if (p->fill)
        svg += u"<path d=\"%1\" fill=\"%2\" fill-opacity=\"%3\"/>"_s.arg(
            QLatin1StringView(p->fill), rgb, alpha);
    // Comes after the fill so that the stroke lies on top of it. The round caps also turn very
    // short lines, such as the "h.01" in "warning", into visible dots.
    if (p->stroke)
        svg += u"<path d=\"%1\" fill=\"none\" stroke=\"%2\" stroke-opacity=\"%3\" stroke-width=\"%4\" "
               "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>"_s.arg(
                   QLatin1StringView(p->stroke), rgb, alpha, QString::number(request.strokeUnits, 'g', 6));
    svg += u"</svg>"_s;
    QImage image(request.side, request.side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before anything is blended
    // onto it.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg.toUtf8());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, request.side, request.side));
    // Ends painting before the image is handed out, so that no painter is still active on it.
    painter.end();
    return image;
}

// Does nothing for a null engine or one that already has the provider, so calling it again is
// harmless. The engine takes ownership of the provider, which is why nothing here deletes it.
void install(QQmlEngine *engine)
{
    const QString id = QString::fromLatin1(providerId);
    if (engine && !engine->imageProvider(id))
        engine->addImageProvider(id, new PlayerIconProvider);
}

} // namespace PlayerIconImages

// The Image type makes the engine call requestImage() and not the pixmap or texture variants.
PlayerIconProvider::PlayerIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{ }

// QML may call this from a loader thread, so it works only with its arguments, local objects and
// the constant table; any member added to the provider would need its own locking. The requested
// size is ignored because the id already fixes the side.
QImage PlayerIconProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    const auto request = PlayerIconImages::parseId(id);
    QImage image = request ? PlayerIconImages::paint(*request) : QImage();
    // A refused id leaves a null image, whose size is 0 by 0; QML treats that as a failed load.
    if (size)
        *size = image.size();
    return image;
}

PlayerIcons::PlayerIcons(QObject *parent)
    : QObject(parent)
{ }

// Passes no stroke width, so the default of 2 grid units applies.
QUrl PlayerIcons::source(const QString &name, double size, double devicePixelRatio, const QColor &color) const
{
    return PlayerIconImages::source(name, size, devicePixelRatio, color);
}

QUrl PlayerIcons::thinSource(
    const QString &name, double size, double devicePixelRatio, const QColor &color) const
{
    // The one-pixel minimum still holds: at size 24 this gives a stroke of 180 against 200 from
    // source(), but at size 12 both come to 200 and the two URLs are the same.
    return PlayerIconImages::source(name, size, devicePixelRatio, color, 1.8);
}
