// MERLOWAVE_TEST_NEEDS_X11
// The review page under real clicks over scripted due and review answers: a tap turns the
// card, a rating sends it and brings the next card on its front, the last one the settlement.
#include "app/merlowave_app.h"
#include "qml_fixture.h"
#include "services/api/api_test_fixture.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_vocab_api.h"
#include "services/storage/key_value_store.h"
#include "support/qml_items.h"
#include "support/test_support.h"
#include "support/vocabulary_screens_rig.h"

#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using TestSupport::findShown;
using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {

// The page is created without any properties, so what it shows comes from the app and the rig set
// up in initTestCase().
const char *fixture = R"(
import QtQuick
import Merlowave
ReviewPage { }
)";

} // namespace

// App, engine, backend and rig are set up once and shared by both tests, which run in the order
// they are declared. The first uses the window from initTestCase(); the second scripts new answers
// and builds the page again, because the first leaves it on the settlement.
class TestReviewPageQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    // Members are destroyed in reverse order, so the engine outlives the window and the root item
    // declared after it.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    ApiTest::Fixture m_f;
    std::unique_ptr<PodcastVocabApi> m_api;
    std::unique_ptr<PodcastDictApi> m_dict;
    std::unique_ptr<VocabularyScreensRig> m_screens;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    // A null result is how the tests state that something is not on screen.
    QQuickItem *shown(const QString &name) const { return findShown(m_window->contentItem(), name); }
    // Clicks the centre of the item in scene coordinates, so the real event delivery decides what
    // is hit. QVERIFY stops a null item from being used, but it leaves only this helper: the test
    // goes on with the failure recorded.
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    }
    // An item that is not shown gives an empty text, so a comparison fails with a readable message
    // and no null pointer is read.
    QString text(const QString &name) const
    {
        QQuickItem *i = shown(name);
        return i ? i->property("text").toString() : QString();
    }

private Q_SLOTS:
    // The backend and its answers have to be ready before the page is shown, because the page asks
    // for the due words when it loads.
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        QVERIFY(m_f.start());
        QJsonArray items;
        for (int i = 0; i < 2; ++i)
            items.append(QJsonObject { { u"id"_s, u"w%1"_s.arg(i) }, { u"word"_s, u"word%1"_s.arg(i) },
                { u"definition"_s, u"meaning %1"_s.arg(i) } });
        m_f.backend->on(
            "GET", "/api/v1/podcast/vocab/due", Reply::envelope(QJsonObject { { u"items"_s, items } }));
        // The answer has the same id for any word and matches no card in the queue, so the page
        // must find the next card from its own queue.
        m_f.backend->onRegex("POST", "/api/v1/podcast/vocab/([^/]+)/review",
            Reply::envelope(QJsonObject { { u"id"_s, u"rated"_s }, { u"word"_s, u"rated"_s } }));
        m_api = std::make_unique<PodcastVocabApi>(m_f.client.get(), [] { return false; });
        m_dict = std::make_unique<PodcastDictApi>(m_f.client.get());
        m_screens = std::make_unique<VocabularyScreensRig>(
            m_api.get(), m_dict.get(), nullptr, m_f.backend->baseUrl());
        const QSize size(800, 900);
        // The app's metrics get the same size as the window, so that the layout is worked out for
        // the space it really has.
        m_app->metrics()->setSize(size);
        const QString error = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/test/Review.qml"_s), size, m_window, m_root);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanupTestCase()
    {
        // Taken down in the reverse order of the setup: the item before its window, and the page
        // before the rig and the backend.
        m_root.reset();
        m_window.reset();
        m_screens.reset();
        m_f.stop();
    }

    void flipRateNext()
    {
        // The due words arrive through the event loop, so the first card has to be waited for; the
        // plain checks after it can then read the page directly.
        QTRY_VERIFY(shown(u"review-card-w0"_s));
        QCOMPARE(text(u"review-progress-label"_s), u"1/2"_s);
        QVERIFY(shown(u"review-flip-hint"_s));
        QVERIFY(!shown(u"review-card-definition"_s));
        click(shown(u"review-card-tap"_s));
        QTRY_VERIFY(shown(u"review-card-definition"_s));
        QCOMPARE(text(u"review-card-definition"_s), u"meaning 0"_s);
        click(shown(u"review-rate-known"_s));
        QTRY_VERIFY(shown(u"review-card-w1"_s));
        QCOMPARE(text(u"review-progress-label"_s), u"2/2"_s);
        QTRY_VERIFY(shown(u"review-flip-hint"_s)); // the next card starts on its front
        QCOMPARE(m_f.backend->requests("POST", "/api/v1/podcast/vocab/w0/review")
                     .front()
                     .json()
                     .value(u"rating"_s)
                     .toString(),
            u"known"_s);
        // Rates the second card from its front, so turning it is not required for a rating.
        click(shown(u"review-rate-forgot"_s));
        QTRY_VERIFY(shown(u"review-settlement"_s));
        QVERIFY(!shown(u"review-rate-bar"_s));
        QCOMPARE(text(u"review-done-count"_s), u"Reviewed 2 words this round"_s);
    }

    // A fresh round from the keyboard over words of which the first has a lexicon picture: Space
    // and Enter turn the card (the back shows the picture), 3 rates it known, Tab reaches a
    // rating button with a visible ring and Space presses it.
    void keysTurnAndRateWithAPicture()
    {
        // The ids differ from those of the first test, so cards and requests left from that round
        // can't satisfy the checks here.
        QJsonArray items;
        items.append(QJsonObject { { u"id"_s, u"w5"_s }, { u"word"_s, u"apple"_s },
            { u"definition"_s, u"a fruit"_s }, { u"glimra_id"_s, u"apple"_s }, { u"glimra_media"_s, 1 } });
        items.append(QJsonObject {
            { u"id"_s, u"w6"_s }, { u"word"_s, u"pear"_s }, { u"definition"_s, u"another"_s } });
        m_f.backend->on(
            "GET", "/api/v1/podcast/vocab/due", Reply::envelope(QJsonObject { { u"items"_s, items } }));
        // The path ends in .webp while the body is a small SVG with its own content type; the test
        // needs just something the image reader can decode.
        m_f.backend->on("GET", "/storage/apps/merlowave/glimra/v1/img/apple.webp",
            Reply::text("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                        "<rect width='10' height='10' fill='red'/></svg>",
                200, "image/svg+xml"));
        // The answers above are in place before the old page goes and the new one loads, so the
        // fresh round gets w5 and w6.
        m_root.reset();
        m_window.reset();
        const QSize size(800, 900);
        const QString error = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/test/Review.qml"_s), size, m_window, m_root);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Active focus, checked further down, depends on the window being active.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

        QTRY_VERIFY(shown(u"review-card-w5"_s));
        QVERIFY(!shown(u"review-card-picture"_s)); // the front has none
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QTRY_VERIFY(shown(u"review-card-definition"_s));
        QTRY_VERIFY(shown(u"review-card-picture"_s));
        QQuickItem *picture = shown(u"review-card-picture"_s);
        QCOMPARE(picture->height(), 168.0);
        // value(0) gives null for an empty list, so a picture without children fails the next
        // check and does not crash.
        QQuickItem *image = picture->childItems().value(0);
        QVERIFY(image);
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTRY_VERIFY(shown(u"review-flip-hint"_s));
        QTest::keyClick(m_window.get(), Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_VERIFY(shown(u"review-card-definition"_s));
        QTest::keyClick(m_window.get(), Qt::Key_3);
        QTRY_VERIFY(shown(u"review-card-w6"_s));
        // front() needs a list that is not empty, so the request is waited for before its rating
        // is read.
        QTRY_COMPARE(m_f.backend->requests("POST", "/api/v1/podcast/vocab/w5/review").size(), size_t(1));
        QCOMPARE(m_f.backend->requests("POST", "/api/v1/podcast/vocab/w5/review")
                     .front()
                     .json()
                     .value(u"rating"_s)
                     .toString(),
            u"known"_s);
        QVERIFY(!shown(u"review-card-picture"_s));

        QQuickItem *forgot = shown(u"review-rate-forgot"_s);
        QVERIFY(forgot);
        // Tab order may put other controls first, so up to eight presses are allowed. The bound
        // ends the loop if the button can't be reached.
        for (int i = 0; i < 8 && !forgot->hasActiveFocus(); ++i)
            QTest::keyClick(m_window.get(), Qt::Key_Tab);
        QVERIFY(forgot->hasActiveFocus());
        // border is a grouped property, so its width is read through the object behind it.
        QCOMPARE(forgot->property("border").value<QObject *>()->property("width").toDouble(), 2.0);
        // With the button focused, Space has to press it and not turn the card; the settlement
        // shows that a rating was made.
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QTRY_VERIFY(shown(u"review-settlement"_s));
        QCOMPARE(m_f.backend->requests("POST", "/api/v1/podcast/vocab/w6/review")
                     .front()
                     .json()
                     .value(u"rating"_s)
                     .toString(),
            u"forgot"_s);
    }
};

// Needs the full application class, as the page runs in a real window.
QTEST_MAIN(TestReviewPageQml)
#include "tst_review_page_qml.moc"
