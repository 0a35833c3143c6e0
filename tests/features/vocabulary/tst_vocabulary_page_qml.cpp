// MERLOWAVE_TEST_NEEDS_X11
// The Vocabulary tab under real input, over the demo vocabulary on a loopback backend: the
// guest prompt in both segments, the dashboard after the sign-in (due card, streak chip,
// overview), Notes keeping the dashboard while there is no notes list, pull to refresh on a
// short dashboard, and the calendar bubble.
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

namespace {

const char *fixture = R"(
import QtQuick
import Merlowave
VocabularyPage { }
)";

// Drops the seven characters of "Bearer " from the header, so "Bearer token" gives "token". A
// header of seven characters or fewer gives an empty string; without the size check, substr would
// throw on one shorter than seven.
std::string userOfToken(const FakeBackend::Request &req)
{
    const std::string auth = req.header("Authorization");
    return auth.size() > 7 ? auth.substr(7) : std::string();
}

} // namespace

// The slots run in the order they are declared and share one window, one backend and one sign-in
// state, so each starts from what the one before left behind. The guest slot has to come first,
// the sign-in second and the sign-out last; the slots between them need the dashboard on screen
// and the words segment selected.
class TestVocabularyPageQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    ApiTest::Fixture m_f;
    DemoVocab m_demo;
    // Works on the raw client pointer of m_f, so it is declared after the fixture and is destroyed
    // before it.
    std::unique_ptr<PodcastVocabApi> m_api;
    std::unique_ptr<SignedInAuth> m_auth;
    // Holds pointers to m_api and to the controller inside m_auth, so it has to go before either
    // of them.
    std::unique_ptr<VocabularyScreensRig> m_screens;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *shown(const QString &name) const { return findShown(m_window->contentItem(), name); }
    // The point is in the item's own coordinates and is mapped to the scene, because the mouse
    // event goes to the window. A negative x, as in the default, means the centre of the item. The
    // item must not be null.
    void click(QQuickItem *i, QPointF at = { -1, -1 })
    {
        if (at.x() < 0)
            at = QPointF(i->width() / 2, i->height() / 2);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, i->mapToScene(at).toPoint());
    }
    // Gives an empty string while the item is not shown, so a QTRY_COMPARE on it keeps polling
    // instead of reading through a null pointer.
    QString text(const QString &name) const
    {
        QQuickItem *i = shown(name);
        return i ? i->property("text").toString() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        QVERIFY(m_f.start());
        m_demo.install(*m_f.backend, &userOfToken, {});
        m_api = std::make_unique<PodcastVocabApi>(m_f.client.get(), [] { return false; });
        m_auth = std::make_unique<SignedInAuth>(QString()); // a guest
        m_screens = std::make_unique<VocabularyScreensRig>(m_api.get(), nullptr, &m_auth->controller);
        const QSize size(800, 900);
        // The metrics get the same size as the window, and get it before the page is created, so
        // the first layout is already made for 800 x 900.
        m_app->metrics()->setSize(size);
        const QString error = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/test/Vocabulary.qml"_s), size, m_window, m_root);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanupTestCase()
    {
        // Undone in reverse order of use: the page before its window, then the rig, then the
        // sign-in that the rig points to. The backend stops last, when no page is left to ask it
        // anything.
        m_root.reset();
        m_window.reset();
        m_screens.reset();
        m_auth.reset();
        m_f.stop();
    }

    void guestSeesThePromptInBothSegments()
    {
        QTRY_VERIFY(shown(u"vocab-login-guide"_s));
        QVERIFY(shown(u"vocab-login-button"_s));
        click(shown(u"vocab-section-notes"_s));
        QTRY_COMPARE(m_root->property("section").toString(), u"notes"_s);
        QVERIFY(shown(u"vocab-login-guide"_s));
        click(shown(u"vocab-section-words"_s));
        QTRY_COMPARE(m_root->property("section").toString(), u"words"_s);
        // Counts every request since the backend started, so neither showing the page nor
        // switching segments may load anything for a guest. This holds only while no earlier slot
        // has signed in.
        QCOMPARE(m_f.backend->requestCount(), size_t(0));
    }

    void signedInShowsTheDashboard()
    {
        // The token is in place before the sign-in, so a load that the sign-in sets off already
        // finds it.
        m_f.tokens.current = u"token"_s;
        m_auth->signIn(u"u1"_s);
        QTRY_VERIFY(shown(u"vocab-dashboard"_s));
        QVERIFY(!shown(u"vocab-login-guide"_s));
        auto *controller = m_screens->holder.controller();
        QTRY_VERIFY(controller->loaded());
        // The demo's sample: three words due now, a streak up to yesterday, 14 words.
        QTRY_COMPARE(text(u"vocab-due-count"_s), u"%1 words"_s.arg(controller->dueCount()));
        // The texts are compared with the controller's own numbers, which would also match if both
        // said 0; this rules that out for the due count.
        QVERIFY(controller->dueCount() > 0);
        QVERIFY(shown(u"vocab-streak-chip"_s));
        QCOMPARE(text(u"vocab-streak-chip-text"_s), u"%1-day streak"_s.arg(controller->currentStreak()));
        QCOMPARE(text(u"vocab-overview-total"_s), QString::number(controller->totalCount()));
        QVERIFY(shown(u"vocab-overview-learning"_s));
        // The review and word list pages exist: their actions show.
        QVERIFY(shown(u"vocab-due-start"_s));
        QVERIFY(shown(u"vocab-list-entry"_s));
    }

    void notesSegmentShowsTheNotesList()
    {
        click(shown(u"vocab-section-notes"_s));
        QTRY_COMPARE(m_root->property("section").toString(), u"notes"_s);
        QTRY_VERIFY(shown(u"notes-list-page"_s));
        QVERIFY(!shown(u"vocab-dashboard"_s));
        // Goes back to the words segment because the next slots look for the dashboard without
        // selecting it.
        click(shown(u"vocab-section-words"_s));
        QTRY_COMPARE(m_root->property("section").toString(), u"words"_s);
        QTRY_VERIFY(shown(u"vocab-dashboard"_s));
    }

    void pullToRefreshReloads()
    {
        // The sign-in has already loaded the list, so the refresh is measured against the count so
        // far and not against zero.
        const size_t before = m_f.backend->requestCount("GET", "/api/v1/podcast/vocab");
        QQuickItem *dashboard = shown(u"vocab-dashboard"_s);
        QVERIFY(dashboard);
        const QPoint from = dashboard->mapToScene(QPointF(dashboard->width() / 2, 40)).toPoint();
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        // Twenty moves of 10 pixels, 16 ms apart, make a gradual drag of 200 pixels; a single jump
        // would not look like a finger pulling the list.
        for (int dy = 10; dy <= 200; dy += 10) {
            QTest::mouseMove(m_window.get(), from + QPoint(0, dy), 16);
        }
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, from + QPoint(0, 200), 16);
        // Exactly one more request: a pull that reloaded twice would fail here if the second
        // request had already arrived.
        QTRY_COMPARE(m_f.backend->requestCount("GET", "/api/v1/podcast/vocab"), before + 1);
        // Lets the reload finish, so the next slot does not click on a dashboard that is still
        // changing.
        QTRY_VERIFY(!m_screens->holder.controller()->loading());
    }

    void calendarBubbleToggles()
    {
        QQuickItem *grid = shown(u"vocab-calendar-grid"_s);
        QVERIFY(grid);
        QVERIFY(!shown(u"vocab-calendar-bubble"_s));
        // Column 0, Monday: always a past day.
        click(grid, QPointF(6, 6));
        QTRY_VERIFY(shown(u"vocab-calendar-bubble"_s));
        QQuickItem *bubble = shown(u"vocab-calendar-bubble"_s);
        // The click is 6 pixels from the left edge, so a bubble centred on it and wider than 12
        // would start at a negative x. It has to be pushed back inside.
        QVERIFY(bubble->x() >= 0);
        // The same spot again, hence the same day: the second click closes the bubble instead of
        // opening another.
        click(grid, QPointF(6, 6));
        QTRY_VERIFY(!shown(u"vocab-calendar-bubble"_s));
    }

    void signOutShowsThePromptAgain()
    {
        m_auth->signOut();
        QTRY_VERIFY(shown(u"vocab-login-guide"_s));
        // Checked without waiting: once the prompt shows, the words of the user who left must
        // already be gone from the controller.
        QCOMPARE(m_screens->holder.controller()->totalCount(), 0);
    }
};

QTEST_MAIN(TestVocabularyPageQml)
#include "tst_vocabulary_page_qml.moc"
