// Parses a feed file the way the app does and prints
// {"channel_description": ..., "episodes": [cache form of each episode]}.
// Usage: merlowave-feed FILE [--charset NAME]   (NAME: the HTTP charset to assume)
#include "services/podcast/rss_feed_parser.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString charset;
    const qsizetype at = args.indexOf(QStringLiteral("--charset"));
    if (at >= 0 && at + 1 < args.size()) {
        charset = args.at(at + 1);
        args.remove(at, 2);
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: merlowave-feed FILE [--charset NAME]\n");
        return 2;
    }
    QFile file(args.first());
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.first()));
        return 2;
    }
    QString error;
    const auto feed = RssFeed::parse(file.readAll(), charset, &error);
    if (!feed) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QJsonArray episodes;
    for (const RssEpisode &e : feed->episodes)
        episodes.append(e.toCacheJson());
    QJsonObject out { { QStringLiteral("channel_description"), feed->channelDescription },
        { QStringLiteral("episodes"), episodes } };
    const QByteArray json = QJsonDocument(out).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    return 0;
}
