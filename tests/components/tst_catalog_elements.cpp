// MERLOWAVE_TEST_NEEDS_X11
// The catalog's list elements drawn at a device pixel ratio of 2, their covers from the fake
// backend through the app's cover providers.

#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "components/cover_images.h"
#include "fake_backend.h"
#include "features/catalog/show_list_model.h"
#include "services/images/cover_image_cache.h"
#include "services/storage/key_value_store.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/route_tables.h"
#include "support/qml_items.h"
#include "support/test_support.h"
#include "utils/show_grid_layout.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
using TestSupport::findItem;

// The buffer writes straight into bytes, so the returned array holds the complete encoded file
// without touching the disk. With side 300 this is the cover whose natural size the "own size" row
// of coverStates expects.
QByteArray png(int side, QColor color)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

// One store, cache, app and engine are built in initTestCase and shared by the tests, while load()
// makes a new window and root item for a test that has to see something drawn. Members are
// destroyed in reverse order, so the scene goes before the engine, and the engine before the cache
// and store below it.
class TestCatalogElements : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    FakeBackend m_backend;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<CoverImageCache> m_cache;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_view;
    // The sole owner of the fixture's root item: setParentItem in load() sets only the visual
    // parent and hands no ownership to the window.
    std::unique_ptr<QQuickItem> m_root;

    QString url(const char *path) const { return m_backend.baseUrl() + QLatin1StringView(path); }

    // Takes just the root element, as the imports are put in front of it here. The result is null
    // when the text doesn't compile, when its root isn't an Item or when the window isn't exposed
    // in time, so callers check it first. The item stays owned by m_root and is valid until the
    // next load() or cleanup().
    QQuickItem *load(const QString &qml, QSize size = { 400, 300 })
    {
        m_root.reset();
        m_view = std::make_unique<QQuickWindow>();
        m_view->resize(size);
        QQmlComponent component(m_engine.get());
        // The text comes from memory; the address only serves as the base for relative names and
        // as the file name in error messages.
        component.setData(
            ("import QtQuick\nimport Merlowave\n" + qml).toUtf8(), QUrl(u"qrc:/tests/Fixture.qml"_s));
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return nullptr;
        }
        auto *root = qobject_cast<QQuickItem *>(component.create());
        if (!root) {
            qWarning() << component.errorString();
            return nullptr;
        }
        root->setParentItem(m_view->contentItem());
        m_root.reset(root);
        m_view->show();
        // Layout polish and drawing run for an exposed window, and the tests read positions and
        // image states that depend on them.
        if (!QTest::qWaitForWindowExposed(m_view.get()))
            return nullptr;
        return root;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Expected sizes such as 96 for a 48 cover rest on this ratio. QT_SCALE_FACTOR multiplies
        // the platform's own ratio, so a display that is already scaled fails here, and a failed
        // initTestCase keeps the test functions from running.
        QCOMPARE(qGuiApp->devicePixelRatio(), 2.0);
        QVERIFY(m_backend.start());
        m_backend.on("GET", "/img/cover300.png",
            FakeBackend::Reply::text(png(300, Qt::darkCyan).toStdString(), 200, "image/png"));
        m_backend.on("GET", "/img/missing.png", FakeBackend::Reply::text("no", 404));
        ServiceLocator::instance().resetForTests();
        m_store = std::make_unique<KeyValueStore>();
        QVERIFY(m_store->open(m_appRoot.path()));
        auto *localization = new LocalizationService(m_store.get(), this);
        localization->init();
        // A fixed locale keeps the texts independent of the language of the machine.
        localization->setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        ServiceLocator::instance().put<LocalizationService>(localization);
        LocalizationService::setInstance(localization);
        CoverImageCache::Options options;
        options.directory = m_appRoot.path() + u"/covers"_s;
        m_cache = std::make_unique<CoverImageCache>(options);
        m_app = std::make_unique<MerlowaveApp>(m_store.get(), nullptr);
        m_engine = std::make_unique<QQmlEngine>();
        // The engine resolves image addresses through the providers installed on it, so they have
        // to be there before a fixture asks for a cover.
        CoverImages::install(m_engine.get(), m_cache.get());
        m_app->registerWithQml(m_engine.get());
    }
    void cleanup()
    {
        m_root.reset();
        m_view.reset();
    }
    void cleanupTestCase()
    {
        // The engine was given the cache and what the app registered, so it goes before the app.
        // The cache and the store are left to the test object's own destruction, which comes
        // later.
        m_engine.reset();
        m_app.reset();
    }

    // Each name is both the row's label and the QML file name without its suffix.
    void everyElementLoads_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *n : { "ShowCover", "DiscoverShowRow", "DiscoverSectionHeader", "CefrBadge",
                 "ShowGridTile", "ShowGrid" })
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    // The elements are created without a window and with no property set, so each has to cope with
    // its defaults. A required property left unset makes create() return null and fails the row.
    void everyElementLoads()
    {
        QFETCH(QString, name);
        QQmlComponent component(m_engine.get(), PageUrls::inModule(u"components/"_s + name + u".qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
    }

    // The placeholder without an address, while loading and after a failure; the image once
    // loaded, decoded at 2 x 48 with the flag and at its own 300 px without it.
    void coverStates_data()
    {
        QTest::addColumn<QString>("coverUrl");
        QTest::addColumn<bool>("atDisplaySize");
        QTest::addColumn<bool>("shown");
        // Read only where shown is true; the other rows carry 0 as a filler.
        QTest::addColumn<int>("decodedSide");
        QTest::addColumn<int>("requests");
        QTest::newRow("no address") << QString() << true << false << 0 << 0;
        // Expects no request and the same placeholder as an empty address.
        QTest::newRow("file address") << u"file:///etc/hostname"_s << true << false << 0 << 0;
        QTest::newRow("failed") << url("/img/missing.png") << true << false << 0 << 1;
        QTest::newRow("at display size") << url("/img/cover300.png") << true << true << 96 << 1;
        QTest::newRow("own size") << url("/img/cover300.png") << false << true << 300 << 1;
    }
    void coverStates()
    {
        QFETCH(QString, coverUrl);
        QFETCH(bool, atDisplaySize);
        QFETCH(bool, shown);
        QFETCH(int, decodedSide);
        QFETCH(int, requests);
        // Two rows use the same cover address and each expects one request. Without an empty cache
        // the second could be answered from the first one's copy and count 0.
        m_cache->clear();
        m_backend.clearRequests();
        QQuickItem *cover
            = load(u"ShowCover { size: 48; radius: 12; coverUrl: \"%1\"; decodeAtDisplaySize: %2 }"_s.arg(
                coverUrl, atDisplaySize ? u"true"_s : u"false"_s));
        QVERIFY(cover);
        QQuickItem *image = findItem(cover, u"show-cover-image"_s);
        QQuickItem *placeholder = findItem(cover, u"show-cover-placeholder"_s);
        QVERIFY(image && placeholder);
        // Waiting for the request first keeps the checks below from passing merely because loading
        // hasn't begun.
        if (requests > 0)
            QTRY_COMPARE(int(m_backend.requestCount()), requests);
        if (shown) {
            QTRY_VERIFY(cover->property("imageShown").toBool());
            QCOMPARE(image->property("sourceSize").toSize(), QSize(decodedSide, decodedSide));
            QVERIFY(!placeholder->isVisible());
        } else {
            // imageShown is also false while the reply is pending, so only the error state proves
            // that the placeholder stays after the 404.
            if (requests > 0) // the image has given up
                QTRY_COMPARE(image->property("status").toInt(), 3 /* Image.Error */);
            QVERIFY(!cover->property("imageShown").toBool());
            QVERIFY(placeholder->isVisible());
            QTRY_COMPARE(placeholder->property("status").toInt(), 1 /* Image.Ready */);
            QCOMPARE(placeholder->property("sourceSize").toSize(), QSize(96, 96));
        }
        // Counted again at the end, so a retry or a second fetch made after the first count also
        // fails the row.
        QCOMPARE(int(m_backend.requestCount()), requests);
    }

    // Calls the painter directly, without an engine or a window, then sends a placeholder address
    // through its parser.
    void placeholderIsTheGradient()
    {
        const QImage image
            = CoverImages::paintPlaceholder({ 100, 0.1, 22, QColor(Qt::white), QColor(Qt::black) });
        QCOMPARE(image.size(), QSize(100, 100));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // rounded corner
        // Both points lie on the diagonal, each about 12 from its corner. A ratio of 0.1 on a side
        // of 100 rounds the corners by 10, so neither point falls in the cut-off part.
        QVERIFY(qGray(image.pixel(12, 12)) > qGray(image.pixel(88, 88))); // light at the top left
        // The OR forces full alpha on the pixel, which leaves only the colour to compare.
        QCOMPARE(image.pixel(50, 48) | 0xff000000, QColor(Qt::white).rgba()); // the glyph's dot
        // A URL path begins with a slash that the parser doesn't expect, hence mid(1). Size 54 at
        // ratio 2 comes back as side 108.
        const auto parsed = CoverImages::parsePlaceholderId(
            CoverImages::placeholderSource(54, 13, 2, Qt::red, Qt::blue).path().mid(1));
        QVERIFY(parsed);
        QCOMPARE(parsed->side, 108);
        QCOMPARE(parsed->glyph, 44);
        QCOMPARE(parsed->to, QColor(Qt::blue));
    }

    // The provider takes only what coverSource makes.
    void coverIdsRoundTrip()
    {
        // The space, the question mark and the ampersand would break the outer address if the
        // inner one weren't encoded, so they show that it survives whole.
        const QUrl source = CoverImages::coverSource(url("/img/a b.png?x=1&y=2"), 54, 13, 2, true);
        QCOMPARE(source.scheme(), u"image"_s);
        const auto request = CoverImages::parseCoverId(source.path().mid(1));
        QVERIFY(request);
        QCOMPARE(request->url, QUrl(url("/img/a b.png?x=1&y=2")));
        QCOMPARE(request->shape.side, 108);
        // 13 / 54 is 0.24074, which the id carries rounded to three decimals.
        QCOMPARE(request->shape.cornerRatio, 0.241);
        // The leading part has the same form as a valid id, so it's the file scheme inside that
        // gets this one refused.
        QVERIFY(!CoverImages::parseCoverId(u"96/0/"_s
            + QString::fromLatin1(QByteArray("file:///etc/passwd").toBase64(QByteArray::Base64UrlEncoding))));
        QVERIFY(!CoverImages::parseCoverId(u"2000/0/aGk"_s));
        QVERIFY(!CoverImages::parseCoverId(u"garbage"_s));
    }

    // Reads the text property and not the drawing, so the letters themselves have to be changed;
    // capitals made by the font alone would fail.
    void badgeReadsUpperCase()
    {
        QQuickItem *badge = load(u"CefrBadge { level: \"b2\" }"_s);
        QVERIFY(badge);
        QCOMPARE(findItem(badge, u"cefr-badge-text"_s)->property("text").toString(), u"B2"_s);
    }

    // The text column starts at 82; without a level there is no badge and no gap at the end;
    // long texts stay on one line.
    void showRowLayout_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("badge");
        QTest::newRow("with level") << u"a2"_s << true;
        QTest::newRow("without level") << QString() << false;
        QTest::newRow("blank level") << u"  "_s << false;
    }
    void showRowLayout()
    {
        QFETCH(QString, level);
        QFETCH(bool, badge);
        // About 150 characters, against a text column that is at most 360 - 82 - 16 = 262 wide, so
        // both texts have to be cut.
        const QString longText = QString(u"A very long show title that never fits "_s).repeated(4);
        QQuickItem *row
            = load(u"DiscoverShowRow { width: 360; title: \"%1\"; subtitle: \"%1\"; level: \"%2\" }"_s.arg(
                longText, level));
        QVERIFY(row);
        QCOMPARE(row->height(), 76.0);
        QQuickItem *texts = findItem(row, u"discover-show-row-texts"_s);
        QQuickItem *badgeItem = findItem(row, u"discover-show-row-badge"_s);
        QQuickItem *title = findItem(row, u"discover-show-row-title"_s);
        QCOMPARE(texts->x(), 82.0);
        QCOMPARE(badgeItem->isVisible(), badge);
        // With a badge the column ends 10 before it; without one it runs to 344, the row's width
        // less a margin of 16.
        if (badge)
            QCOMPARE(texts->x() + texts->width(), badgeItem->x() - 10);
        else
            QCOMPARE(texts->x() + texts->width(), 360.0 - 16);
        QCOMPARE(title->property("lineCount").toInt(), 1);
        QVERIFY(title->property("truncated").toBool());
        QVERIFY(findItem(row, u"discover-show-row-subtitle"_s)->property("truncated").toBool());
    }

    // The rows fit a column count of width / 164 rounded up and at least one, 164 being a tile of
    // 150 and a gap of 14. At 165 that gives two columns sharing 165 - 14 = 151, so 75.5 each.
    void gridMaths_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("tileWidth");
        QTest::newRow("150: one tile of 150") << 150.0 << 1 << 150.0;
        QTest::newRow("164: still one") << 164.0 << 1 << 164.0;
        QTest::newRow("165: two of 75.5") << 165.0 << 2 << 75.5;
        QTest::newRow("328: two") << 328.0 << 2 << 157.0;
        QTest::newRow("329: three") << 329.0 << 3 << (329.0 - 28) / 3;
        QTest::newRow("1000: seven") << 1000.0 << 7 << (1000.0 - 84) / 7;
        QTest::newRow("zero: one empty column") << 0.0 << 1 << 0.0;
        QTest::newRow("negative: as zero") << -20.0 << 1 << 0.0;
    }
    void gridMaths()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(double, tileWidth);
        const ShowGridLayout l = ShowGridLayout::forWidth(width, 40);
        QCOMPARE(l.columns, columns);
        QCOMPARE(l.tileWidth, tileWidth);
        // A tile is a square cover, a gap of 8 and the text height passed in, here 40. At width
        // 165 that makes 75.5 + 48 = 123.5.
        QCOMPARE(l.tileHeight, tileWidth + 8 + 40);
    }

    // The drawn grid: columns 14 apart ending at the edge, rows 16 apart, and tiles that grow
    // taller with the text scale. 984.6 is a width where width / (width / 7) rounds below 7.
    void gridPlacesTiles_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("165") << 165.0 << 2;
        QTest::newRow("984.6") << 984.6 << 7;
    }
    void gridPlacesTiles()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        ShowListModel model;
        QList<ShowListEntry> entries;
        // One entry more than there are columns, so the first row is full and a single tile starts
        // the second.
        for (int i = 0; i <= columns; ++i)
            entries.append({ QString::number(i), u"Show %1"_s.arg(i), {}, {}, {}, false });
        model.setEntries(entries);
        QQuickItem *grid = load(u"ShowGrid { width: %1; height: 600 }"_s.arg(width), { 1000, 700 });
        QVERIFY(grid);
        grid->setProperty("model", QVariant::fromValue(&model));
        // The gaps come off before the division: 984.6 less six gaps of 14 leaves 900.6 for seven
        // tiles.
        const double tileWidth = (width - (columns - 1) * 14) / columns;
        QCOMPARE(grid->property("columns").toInt(), columns);
        QCOMPARE(grid->property("tileWidth").toDouble(), tileWidth);
        QQuickItem *content = grid->property("contentItem").value<QQuickItem *>();
        QList<QQuickItem *> tiles;
        // The grid builds its tiles over time, so each try collects them afresh, and the list from
        // the successful try stays in tiles.
        QTRY_VERIFY((tiles =
                            [&] {
                                QList<QQuickItem *> out;
                                for (QQuickItem *cell : content->childItems())
                                    if (QQuickItem *t = findItem(cell, u"show-grid-tile"_s))
                                        out.append(t);
                                return out;
                            }())
                        .size()
            == columns + 1);
        // The order of child items says nothing about where they stand, so they are sorted by row
        // and then by column before being indexed.
        std::sort(tiles.begin(), tiles.end(), [content](QQuickItem *a, QQuickItem *b) {
            const QPointF pa = a->mapToItem(content, {}), pb = b->mapToItem(content, {});
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        for (int c = 0; c < columns; ++c) {
            const QPointF at = tiles[c]->mapToItem(content, {});
            // QCOMPARE on doubles allows a relative error, which leaves no tolerance around 0.
            // Adding 1 to both sides makes tiny rounding differences pass.
            QCOMPARE(at.y() + 1, 1.0);
            QCOMPARE(at.x() + 1, c * (tileWidth + 14) + 1);
        }
        QCOMPARE(tiles[columns - 1]->mapToItem(content, {}).x() + tiles[columns - 1]->width(), width);
        const QPointF nextRow = tiles[columns]->mapToItem(content, {});
        QCOMPARE(nextRow.x() + 1, 1.0);
        QCOMPARE(nextRow.y(), tiles[0]->height() + 16);
        const double height1 = grid->property("tileHeight").toDouble();
        QCOMPARE(tiles[0]->height(), height1);
        // What remains after the cover and the gap is the text part.
        QVERIFY(height1 - tileWidth - 8 >= 2 * 14); // room for two title lines
        // The text part is at least 28, so a scale of 1.5 should add 14 or more, well above the 8
        // asked for.
        grid->setProperty("textScale", 1.5);
        QVERIFY(grid->property("tileHeight").toDouble() > height1 + 8);
        // The grid still refers to model, a local, and cleanup() runs only after this function has
        // returned. The grid therefore has to go first.
        m_root.reset();
    }
};

int main(int argc, char **argv)
{
    // Qt reads the factor while the application object is being built, so it must be set before
    // that, which is why this test has its own main.
    qputenv("QT_SCALE_FACTOR", "2");
    QGuiApplication app(argc, argv);
    // Declared after app, so its window and engine are destroyed while the application still
    // exists.
    TestCatalogElements test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_catalog_elements.moc"
