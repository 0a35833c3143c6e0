// The app's line icons as shared images: their addresses, the provider's reading of them
// (forged ones refused) and what gets painted.
#include "components/player_icons.h"

#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks the round trip of an icon's address: `source` builds an image URL from name, size, pixel
// ratio and colour, `parseId` reads its id back, and the provider paints from that id. The id has
// four parts in fixed order: name, side, stroke, and colour as eight hex digits with alpha first.
// Qt Test calls each `_data` function first, then runs its test once per row. The tests share no
// state, so they can run in any order.
class TestPlayerIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Side in device pixels; strokes two units wide, never under one logical pixel.
    void sources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("expected");
        QTest::newRow("row play button")
            << u"play"_s << 15.0 << 1.0 << u"image://player-icon/play/15/200/ffff0000"_s;
        QTest::newRow("at 2x") << u"play"_s << 15.0 << 2.0 << u"image://player-icon/play/30/200/ffff0000"_s;
        // The stroke part depends on the size: 200 at 12 and 15, but 258 at 9.3, where the side
        // becomes the whole number 9.
        QTest::newRow("small: one-pixel strokes")
            << u"arrowDown"_s << 9.3 << 1.0 << u"image://player-icon/arrowDown/9/258/ffff0000"_s;
        // A ratio of 0 gives side 12, as a ratio of 1 would, not side 0.
        QTest::newRow("no ratio") << u"clock"_s << 12.0 << 0.0
                                  << u"image://player-icon/clock/12/200/ffff0000"_s;
        // An empty expected string means `source` must return an empty URL.
        QTest::newRow("unknown name") << u"nope"_s << 15.0 << 1.0 << QString();
        QTest::newRow("no name") << QString() << 15.0 << 1.0 << QString();
        QTest::newRow("no size") << u"play"_s << 0.0 << 1.0 << QString();
    }
    void sources()
    {
        QFETCH(QString, name);
        QFETCH(double, size);
        QFETCH(double, ratio);
        QFETCH(QString, expected);
        const QUrl url = PlayerIconImages::source(name, size, ratio, QColor(255, 0, 0));
        QCOMPARE(url.toString(), expected);
        if (expected.isEmpty())
            return;
        // Dropping the prefix leaves the id alone, such as "play/15/200/ffff0000", which is the
        // form an image provider receives.
        const auto request = PlayerIconImages::parseId(url.toString().mid(u"image://player-icon/"_s.size()));
        QVERIFY(request);
        QCOMPARE(request->name, name);
        QCOMPARE(request->color, QColor(255, 0, 0));
    }

    void translucentColourRoundTrips()
    {
        const QColor c = QColor::fromRgba(qRgba(10, 20, 30, 128));
        const QString id = PlayerIconImages::source(u"sync"_s, 12, 1, c).toString().section(u'/', 3);
        const auto request = PlayerIconImages::parseId(id);
        QVERIFY(request);
        QCOMPARE(request->color.rgba(), c.rgba());
    }

    void forgedIdsAreRefused_data()
    {
        QTest::addColumn<QString>("id");
        // Each row spoils one part of the valid id "play/15/200/ffff0000", so a failing row points
        // at the check that let it through.
        QTest::newRow("unknown name") << u"nope/15/200/ffff0000"_s;
        QTest::newRow("side 0") << u"play/0/200/ffff0000"_s;
        QTest::newRow("huge side") << u"play/100000/200/ffff0000"_s;
        QTest::newRow("no stroke") << u"play/15/0/ffff0000"_s;
        QTest::newRow("short colour") << u"play/15/200/f00"_s;
        QTest::newRow("not a colour") << u"play/15/200/zzzzzzzz"_s;
        QTest::newRow("extra part") << u"play/15/200/ffff0000/x"_s;
        QTest::newRow("missing part") << u"play/15/200"_s;
    }
    void forgedIdsAreRefused()
    {
        QFETCH(QString, id);
        QVERIFY(!PlayerIconImages::parseId(id));
        PlayerIconProvider provider;
        QSize size(-1, -1);
        // The provider must refuse the id itself, since it can be asked for an image without
        // `source` having built the id.
        QVERIFY(provider.requestImage(id, &size, {}).isNull());
    }

    // A filled icon covers its middle in the colour asked; a stroked one draws its lines and
    // leaves the rest clear; the image is as large as asked.
    void paints_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("inked");
        QTest::addColumn<QPoint>("clear");
        // Points are pixels of the 48 by 48 image.
        QTest::newRow("filled play") << u"play"_s << QPoint(20, 24) << QPoint(2, 2);
        QTest::newRow("stroked close") << u"close"_s << QPoint(24, 24) << QPoint(24, 4);
        QTest::newRow("fill and stroke") << u"speakerHigh"_s << QPoint(8, 24) << QPoint(46, 46);
        QTest::newRow("subtitle row: copy") << u"copy"_s << QPoint(28, 18) << QPoint(4, 44);
        QTest::newRow("subtitle row: saved note") << u"bookmarkFilled"_s << QPoint(24, 20) << QPoint(2, 2);
        // A filled disc would fail here, because (10, 24) must stay clear.
        QTest::newRow("subtitle hint: info") << u"info"_s << QPoint(24, 6) << QPoint(10, 24);
    }
    void paints()
    {
        QFETCH(QString, name);
        QFETCH(QPoint, inked);
        QFETCH(QPoint, clear);
        const QString id
            = PlayerIconImages::source(name, 48, 1, QColor(0, 0, 255)).toString().section(u'/', 3);
        PlayerIconProvider provider;
        // Starts as an invalid size, so the later comparison proves that the provider filled it
        // in.
        QSize size;
        const QImage image = provider.requestImage(id, &size, {});
        QCOMPARE(image.size(), QSize(48, 48));
        QCOMPARE(size, QSize(48, 48));
        // An exact match needs a fully covered pixel, so choose inked points away from softened
        // edges.
        QCOMPARE(image.pixelColor(inked), QColor(0, 0, 255));
        QCOMPARE(image.pixelColor(clear).alpha(), 0);
    }
};

QTEST_MAIN(TestPlayerIcons)
#include "tst_player_icons.moc"
