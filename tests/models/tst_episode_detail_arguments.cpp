/*
 * Checks how the arguments for an episode's detail view are built, which section they open and
 * whether they wait for subtitles. The table test sets the subtitles flag and the section on a
 * catalog-row value and reads back both answers; the builder test compares the factories with each
 * other, then fills one value's gaps from a feed episode and its show.
 */
#include "models/episode_detail_arguments.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

RssEpisode episode(const QString &guid)
{
    RssEpisode e;
    e.guid = guid;
    e.audioUrl = u"https://cdn.example/a.mp3"_s;
    return e;
}

} // namespace

class TestEpisodeDetailArguments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openingSection_data()
    {
        QTest::addColumn<bool>("openSubtitles");
        QTest::addColumn<int>("initialSection"); // -1: none
        QTest::addColumn<int>("opening");
        QTest::addColumn<bool>("waits");
        QTest::newRow("plain") << false << -1 << 0 << false;
        // The flag without a section keeps the opening at 0 and reports waiting; the next row
        // shows that a section of 2 ends the waiting.
        QTest::newRow("open subtitles") << true << -1 << 0 << true;
        QTest::newRow("section beats flag") << true << 2 << 2 << false;
        QTest::newRow("section 1") << false << 1 << 1 << false;
        // A section of 7 is not passed through: the opening falls back to 0.
        QTest::newRow("out of range") << false << 7 << 0 << false;
    }
    void openingSection()
    {
        QFETCH(bool, openSubtitles);
        QFETCH(int, initialSection);
        QFETCH(int, opening);
        QFETCH(bool, waits);
        EpisodeDetailArguments a = EpisodeDetailArguments::forCatalogRow(episode(u"g"_s), u"s"_s);
        a.openSubtitles = openSubtitles;
        // -1 leaves the optional unset, so the rows without a section test absence rather than a
        // negative number.
        if (initialSection >= 0)
            a.initialSection = initialSection;
        QCOMPARE(a.openingSection(), opening);
        QCOMPARE(a.waitsForSubtitles(), waits);
    }

    void builders()
    {
        const auto row = EpisodeDetailArguments::forCatalogRow(episode(u"g"_s), u"s1"_s);
        QVERIFY(!row.showTitle && !row.showAuthor && !row.coverUrl && !row.openSubtitles && !row.autoplay);
        QVERIFY(!row.startAtMs && !row.initialSection);

        const auto play = EpisodeDetailArguments::forPlayer(episode(u"g"_s), u"s1"_s, u"T"_s, u"C"_s);
        QVERIFY(play.openSubtitles && play.autoplay && !play.showAuthor);
        const auto now = EpisodeDetailArguments::forNowPlaying(episode(u"g"_s), u"s1"_s, u"T"_s, u"C"_s);
        QVERIFY(now.openSubtitles && !now.autoplay && !now.startAtMs);
        const auto follow
            = EpisodeDetailArguments::followingNowPlaying(episode(u"g"_s), u"s1"_s, u"T"_s, {}, 2);
        QCOMPARE(follow.openingSection(), 2);

        // The same guid under another show is another episode.
        QVERIFY(row.sameEpisode(u"s1"_s, u"g"_s));
        QVERIFY(!row.sameEpisode(u"s2"_s, u"g"_s));

        // Clearing the title and leaving the author unset makes two gaps for backfilled() to fill,
        // while the cover, the flags and section 1 must survive the call.
        EpisodeDetailArguments flagged = play;
        flagged.showTitle.reset();
        flagged.initialSection = 1;
        Show show;
        show.title = u"Show"_s;
        show.author = u"Ann"_s;
        show.coverUrl = u"C2"_s;
        RssEpisode fromFeed = episode(u"g"_s);
        fromFeed.title = u"Full"_s;
        const auto filled = flagged.backfilled(fromFeed, show);
        QCOMPARE(filled.episode.title, u"Full"_s);
        QCOMPARE(filled.showTitle, u"Show"_s);
        QCOMPARE(filled.showAuthor, u"Ann"_s);
        QCOMPARE(filled.coverUrl, u"C"_s); // given, kept
        QVERIFY(filled.autoplay && filled.openSubtitles);
        QCOMPARE(filled.initialSection, 1);
    }
};

QTEST_GUILESS_MAIN(TestEpisodeDetailArguments)
#include "tst_episode_detail_arguments.moc"
