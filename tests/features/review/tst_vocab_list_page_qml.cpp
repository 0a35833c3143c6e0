// MERLOWAVE_TEST_NEEDS_X11
// The word list under real input over the demo vocabulary: the filter tabs show each group's
// rows, and a swipe deletes a row only when the server's envelope says it was deleted.
#include "app/merlowave_app.h"
#include "demo_vocab.h"
#include "qml_fixture.h"
#include "services/api/api_test_fixture.h"
#include "services/api/podcast_vocab_api.h"
#include "services/storage/key_value_store.h"
#include "support/qml_items.h"
#include "support/signed_in_auth.h"
#include "support/test_support.h"
#include "support/vocabulary_screens_rig.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using TestSupport::findShown;
using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {

const char *fixture = R"(
import QtQuick
import Merlowave
VocabListPage { }
)";

// Drops the first seven characters, the length of "Bearer ", so "Bearer learner" gives "learner".
// A value of seven characters or fewer, an empty one included, gives an empty string.
std::string userOfToken(const FakeBackend::Request &req)
{
    const std::string auth = req.header("Authorization");
    return auth.size() > 7 ? auth.substr(7) : std::string();
}

} // namespace

class TestVocabListPageQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    ApiTest::Fixture m_f;
    DemoVocab m_demo;
    std::unique_ptr<PodcastVocabApi> m_api;
    std::unique_ptr<SignedInAuth> m_auth;
    std::unique_ptr<VocabularyScreensRig> m_screens;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *shown(const QString &name) const { return findShown(m_window->contentItem(), name); }
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    }
    // Presses 40 px inside the right edge and drags left by half the row's width. For a row 800 px
    // wide that is from x 760 to x 360, in 12 moves of about 33 px with 10 ms before each, so the
    // view sees a drag and not one jump.
    void swipeLeft(QQuickItem *row)
    {
        QVERIFY(row);
        const QPoint from = row->mapToScene(QPointF(row->width() - 40, row->height() / 2)).toPoint();
        const QPoint to = from - QPoint(int(row->width() * 0.5), 0);
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        const int steps = 12;
        // Multiplying before dividing keeps rounding from adding up: the last step, 12 of 12,
        // lands exactly on the end point.
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(m_window.get(), from + (to - from) * i / steps, 10);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, to, 10);
    }
    // The tabs' labels carry the counts, so a count change makes new segments: tap once they
    // are laid out.
    void tab(const QString &name)
    {
        // A segment not yet laid out sits at x 0, where a click could land on the wrong tab. If
        // the wait times out, QTRY_VERIFY returns from this helper and the click is not made.
        QTRY_VERIFY(shown(u"vocab-filter-mastered"_s) && shown(u"vocab-filter-mastered"_s)->x() > 0);
        click(shown(name));
    }
    // Gives -1 when the list is not shown, so a missing list can't pass for an empty one.
    int rows() const
    {
        QQuickItem *list = shown(u"vocab-list"_s);
        return list ? list->property("count").toInt() : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        QVERIFY(m_f.start());
        // The demo is handed userOfToken to get a user's name out of a request's Authorization
        // header.
        m_demo.install(*m_f.backend, &userOfToken, {});
        // This one word's deletion is refused inside a 200 answer.
        m_f.backend->on("DELETE", "/api/v1/podcast/vocab/itinerary",
            Reply::envelope(QJsonObject(), 4004, u"Word not found"_s));
        m_api = std::make_unique<PodcastVocabApi>(m_f.client.get(), [] { return false; });
        m_f.tokens.current = u"learner"_s;
        m_auth = std::make_unique<SignedInAuth>(u"u1"_s);
        m_screens = std::make_unique<VocabularyScreensRig>(m_api.get(), nullptr, &m_auth->controller);
        const QSize size(800, 900);
        m_app->metrics()->setSize(size);
        const QString error = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/test/VocabList.qml"_s), size, m_window, m_root);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // The page goes before the rig, the rig before the auth object whose controller it was given,
    // and the server stops last.
    void cleanupTestCase()
    {
        m_root.reset();
        m_window.reset();
        m_screens.reset();
        m_auth.reset();
        m_f.stop();
    }

    void filterTabs()
    {
        // The demo's words: 5 new, 5 learning, 4 mastered.
        QTRY_COMPARE(rows(), 14);
        tab(u"vocab-filter-learning"_s);
        QTRY_COMPARE(rows(), 5);
        QVERIFY(shown(u"vocab-coffee"_s));
        QVERIFY(!shown(u"vocab-itinerary"_s));
        tab(u"vocab-filter-mastered"_s);
        QTRY_COMPARE(rows(), 4);
        QVERIFY(shown(u"vocab-thrive"_s));
        tab(u"vocab-filter-newWord"_s);
        QTRY_COMPARE(rows(), 5);
        QVERIFY(shown(u"vocab-itinerary"_s));
        // Returning to the full list matters to the next test: Qt Test runs the slots in order of
        // declaration, on this same page, and that test looks for words of two groups and counts
        // 14 rows.
        tab(u"vocab-filter-all"_s);
        QTRY_COMPARE(rows(), 14);
    }

    void swipeDeleteFollowsTheEnvelope()
    {
        // Refused: the row stays.
        swipeLeft(shown(u"vocab-itinerary"_s));
        QTRY_VERIFY(shown(u"vocab-delete-itinerary"_s));
        click(shown(u"vocab-delete-itinerary"_s));
        QTRY_COMPARE(m_f.backend->requestCount("DELETE", "/api/v1/podcast/vocab/itinerary"), size_t(1));
        // The count is 14 already, so a QTRY would pass at once. The wait gives a row removed by
        // mistake time to go before the plain check.
        QTest::qWait(200);
        QCOMPARE(rows(), 14);
        QVERIFY(shown(u"vocab-itinerary"_s));

        // Accepted: that row leaves, and the counts follow.
        swipeLeft(shown(u"vocab-coffee"_s));
        QTRY_VERIFY(shown(u"vocab-delete-coffee"_s));
        click(shown(u"vocab-delete-coffee"_s));
        QTRY_COMPARE(rows(), 13);
        QVERIFY(!shown(u"vocab-coffee"_s));
        tab(u"vocab-filter-learning"_s);
        // Coffee was one of the 5 learning words, so 4 are left.
        QTRY_COMPARE(rows(), 4);
    }
};

QTEST_MAIN(TestVocabListPageQml)
#include "tst_vocab_list_page_qml.moc"
