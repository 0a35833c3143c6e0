// merlowave-fingerprint extract AUDIO [OUT]     peaks reply of AUDIO (stdout without OUT)
// merlowave-fingerprint reference AUDIO [OUT]   "ZUFP" reference file of AUDIO
// merlowave-fingerprint match REFERENCE PEAKS [--head] [--player-ms N] [--transcript-ms N]
//                                               pieces, coverage and ad ranges as JSON
#include "fingerprint_extractor.h"
#include "services/subtitle/fingerprint_formats.h"
#include "services/subtitle/fingerprint_matcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Returns the exit code 2, so a caller can print the text and leave main in one statement; failed
// work exits with 1 instead.
int usage()
{
    std::fputs(
        "usage: merlowave-fingerprint extract AUDIO [OUT]\n"
        "       merlowave-fingerprint reference AUDIO [OUT]\n"
        "       merlowave-fingerprint match REFERENCE PEAKS [--head] [--player-ms N] [--transcript-ms N]\n",
        stderr);
    return 2;
}

// An empty path means stdout. A short write and a failed flush both count as failure; the flush is
// done here because the QFile destructor closes the file without reporting an error to the caller.
bool writeOut(const QByteArray &bytes, const QString &path)
{
    QFile out;
    if (path.isEmpty()) {
        if (!out.open(stdout, QIODevice::WriteOnly))
            return false;
    } else {
        out.setFileName(path);
        if (!out.open(QIODevice::WriteOnly))
            return false;
    }
    return out.write(bytes) == bytes.size() && out.flush();
}

// The reason for a failure goes to stderr, which keeps stdout free for the bytes of the result;
// the caller only has to turn nullopt into an exit code.
std::optional<QByteArray> extract(const QString &audio)
{
    const AudioFingerprintExtractor::Result result = AudioFingerprintExtractor::extract(audio);
    if (!result.ok()) {
        std::fprintf(stderr, "extract_failed: %s\n", qPrintable(result.error));
        return std::nullopt;
    }
    return result.peaks;
}

// `ok` tells a file that could not be opened from one that is empty, since both give an empty
// array.
QByteArray readFile(const QString &path, bool *ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.readAll() : QByteArray();
}

// Keeps the key in the output when there is no value: nullopt becomes null while an offset of 0
// stays 0, so a reader can tell the two apart.
QJsonValue orNull(const std::optional<qint64> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();
    const QString command = args.at(0);

    if (command == u"extract"_s || command == u"reference"_s) {
        const std::optional<QByteArray> peaks = extract(args.at(1));
        if (!peaks)
            return 1;
        QByteArray out = *peaks;
        if (command == u"reference"_s) {
            // The reference is built from the same bytes that `extract` would write: they are
            // parsed back into peaks, and the peaks are then joined into pairs.
            const std::vector<FingerprintPair> pairs = pairPeaks(*ClientPeaks::parse(*peaks));
            std::vector<ReferenceFingerprint::Entry> entries;
            entries.reserve(pairs.size());
            // Only the hash and the frame of a pair go into the reference, in the order
            // pairPeaks() gave them.
            for (const FingerprintPair &pair : pairs)
                entries.push_back({ pair.hash, pair.frame });
            out = ReferenceFingerprint::encode(entries);
        }
        // value(2) is an empty string when OUT was not given, which writeOut() takes as stdout.
        if (!writeOut(out, args.value(2))) {
            std::fputs("cannot write the output\n", stderr);
            return 1;
        }
        return 0;
    }

    if (command == u"match"_s && args.size() >= 3) {
        bool full = true;
        // Left unset, these tell the matcher that the length was not given, which is different
        // from passing 0.
        std::optional<qint64> playerMs, transcriptMs;
        // Options start after the two file names and may come in any order; a repeated one
        // overrides the earlier value. An unknown option, or one that lacks its number, ends the
        // run before a file is read.
        for (int i = 3; i < args.size(); ++i) {
            if (args.at(i) == u"--head"_s)
                full = false;
            else if (args.at(i) == u"--player-ms"_s && i + 1 < args.size())
                playerMs = args.at(++i).toLongLong();
            else if (args.at(i) == u"--transcript-ms"_s && i + 1 < args.size())
                transcriptMs = args.at(++i).toLongLong();
            else
                return usage();
        }
        bool okRef = false, okPeaks = false;
        const QByteArray reference = readFile(args.at(1), &okRef);
        const QByteArray peaks = readFile(args.at(2), &okPeaks);
        if (!okRef || !okPeaks) {
            std::fputs("cannot read the inputs\n", stderr);
            return 1;
        }
        const auto alignment = FingerprintMatcher::matchBytes(full, peaks, playerMs, reference, transcriptMs);
        // No alignment at all is a failure with exit code 1. An alignment without pieces or ad
        // ranges is still a result and prints empty arrays.
        if (!alignment) {
            std::fputs("unusable reference or peaks\n", stderr);
            return 1;
        }
        QJsonArray pieces, ranges;
        for (const FingerprintPiece &p : alignment->pieces)
            pieces.append(
                QJsonObject { { u"offset_ms"_s, p.offsetMs }, { u"player_start_ms"_s, p.playerStartMs } });
        // Either side of a range may lack an offset; a range with nothing before it prints
        // "offset_before_ms": null.
        for (const FingerprintAdRange &r : alignment->adRanges)
            ranges.append(QJsonObject { { u"start_ms"_s, r.startMs }, { u"end_ms"_s, r.endMs },
                { u"offset_before_ms"_s, orNull(r.offsetBeforeMs) },
                { u"offset_after_ms"_s, orNull(r.offsetAfterMs) } });
        const QJsonObject json { { u"pieces"_s, pieces }, { u"coverage"_s, alignment->coverage },
            { u"ad_ranges"_s, ranges } };
        writeOut(QJsonDocument(json).toJson(QJsonDocument::Indented), {});
        return 0;
    }
    // Reached by an unknown command and by `match` with fewer than two files.
    return usage();
}
