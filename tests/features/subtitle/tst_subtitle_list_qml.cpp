// MERLOWAVE_TEST_NEEDS_X11
// The subtitle list in QML under real mouse and wheel events, over the real player (scripted
// engine) and subtitle controller: following playback, hand scrolls pausing the follow, word
// taps, the seek band, the row actions and a selection's context menu.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "features/subtitle/subtitle_list_model.h"
#include "qml_fixture.h"
#include "services/subtitle/subtitle_rig.h"
#include "shell/localization/localization_service.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <vector>

using namespace Qt::StringLiterals;
using TestSupport::findItem;
using TestSupport::findShown;

static const char *fixture = R"(
import QtQuick
import Merlowave

Item {
    property SubtitleListModel injected
    SubtitleList {
        objectName: "list"
        anchors.fill: parent
        listModel: parent.injected
        mode: 0
    }
}
)";

class TestSubtitleListQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<SubtitleRig::Rig> m_rig;
    std::unique_ptr<SubtitleListModel> m_model;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;
    QList<DictionaryLookupRequest> m_lookups;
    QList<ExplainSubject> m_explains;
    QStringList m_clipboard;

    QQuickItem *item(const QString &name) const { return findItem(m_window->contentItem(), name); }
    QQuickItem *list() const { return item(u"list"_s); }
    // A visible item named `name` inside the row of `sentence`.
    QQuickItem *shownIn(int sentence, const QString &name) const
    {
        QQuickItem *found = findItem(item(u"subtitle-row-%1"_s.arg(sentence)), name);
        return found && found->isVisible() ? found : nullptr;
    }
    double contentY() const { return list()->property("contentY").toDouble(); }
    // Where a sentence's row starts, as a fraction of the list's height; -1 when not laid out.
    double topOf(int sentence) const
    {
        QQuickItem *row = item(u"subtitle-row-%1"_s.arg(sentence));
        if (!row)
            return -1;
        return row->mapToItem(list(), QPointF(0, 0)).y() / list()->height();
    }
    // Moves the list (as a layout would, not a hand scroll) so the row's top sits at `fraction`.
    void placeRow(int sentence, double fraction)
    {
        list()->setProperty("contentY", contentY() + (topOf(sentence) - fraction) * list()->height());
        QTRY_VERIFY(std::abs(topOf(sentence) - fraction) < 0.01);
    }
    void wheel(int steps)
    {
        const QPointF at(400, 300);
        QWheelEvent event(at, m_window->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(m_window.get(), &event);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
    }
    void init()
    {
        m_rig = std::make_unique<SubtitleRig::Rig>();
        QVERIFY(m_rig->start());
        m_rig->status[u"transcript_audio_duration_ms"_s] = 1'500'000;
        m_rig->serveStatus();
        m_rig->serveTranscript(SubtitleRig::transcript(300));
        m_rig->create();
        QVERIFY(m_rig->play());
        QTRY_VERIFY(m_rig->player->playing());
        m_rig->engine()->emitDuration(1'500'000);
        m_lookups.clear();
        m_explains.clear();
        m_clipboard.clear();
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(800, 600);
        makeList(false);
        QVERIFY(m_root);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(item(u"subtitle-row-0"_s));
    }
    // A list over a new model; with `explain`, the model offers explanations.
    void makeList(bool explain)
    {
        m_root.reset();
        SubtitleListModel::Dependencies d;
        d.controller = m_rig->controller.get();
        d.showDictionaryLookup = [this](QObject *, DictionaryLookupRequest r) { m_lookups << r; };
        if (explain)
            d.showExplainSheet = [this](QObject *, ExplainSubject subject) { m_explains << subject; };
        d.copyToClipboard = [this](const QString &t) { m_clipboard << t; };
        m_model = std::make_unique<SubtitleListModel>(std::move(d));
        QQmlComponent component(m_engine.get());
        component.setData(fixture, QUrl(u"qrc:/tests/SubtitleListFixture.qml"_s));
        QObject *made = component.createWithInitialProperties(
            { { u"injected"_s, QVariant::fromValue(static_cast<QObject *>(m_model.get())) } });
        if (!made)
            qWarning() << component.errorString();
        m_root.reset(qobject_cast<QQuickItem *>(made));
        if (m_root) {
            m_root->setParentItem(m_window->contentItem());
            m_root->setSize(QSizeF(800, 600));
        }
    }

    void cleanup()
    {
        m_root.reset();
        m_window.reset();
        m_model.reset();
        m_rig.reset();
    }

    void followsPlayback()
    {
        m_rig->at(400'500); // sentence 80: far below the view
        QCOMPARE(m_rig->controller->currentIndexOrMinus(), 80);
        // A row far away is laid out at once and glides in over the last half screen, rather
        // than the list running through every row in between.
        QVERIFY(list()->property("following").toBool());
        QVERIFY2(topOf(80) > 0.35 && topOf(80) <= 0.86, qPrintable(QString::number(topOf(80))));
        QTRY_VERIFY(topOf(80) >= 0 && !list()->property("following").toBool());
        QVERIFY2(std::abs(topOf(80) - 0.35) < 0.02, qPrintable(QString::number(topOf(80))));
        // A row whose top is at 40 % stays where it is; at 50 % it moves up to 35 %.
        placeRow(81, 0.40);
        const double y = contentY();
        m_rig->at(405'500);
        QCOMPARE(m_rig->controller->currentIndexOrMinus(), 81);
        QTest::qWait(400);
        QCOMPARE(contentY(), y);
        placeRow(82, 0.50);
        m_rig->at(410'500);
        QTRY_VERIFY(!list()->property("following").toBool());
        QVERIFY2(std::abs(topOf(82) - 0.35) < 0.02, qPrintable(QString::number(topOf(82))));
        // The list's own follow scroll never paused the follow.
        QVERIFY(m_model->autoFollow());
    }

    void wheelPausesFollowThenItResumes()
    {
        m_rig->at(200'500); // sentence 40
        QTRY_VERIFY(std::abs(topOf(40) - 0.35) < 0.02 && !list()->property("following").toBool());
        QVERIFY(m_model->autoFollow());
        wheel(3);
        QTRY_VERIFY(!m_model->autoFollow());
        QTRY_VERIFY(!list()->property("moving").toBool());
        const double y = contentY();
        m_rig->at(300'500); // sentence 60: the list stays where the listener put it
        QTest::qWait(300);
        QCOMPARE(contentY(), y);
        // 3 s after the last movement while playing, the follow returns and brings the row back.
        QTRY_VERIFY_WITH_TIMEOUT(m_model->autoFollow(), 6000);
        QTRY_VERIFY(std::abs(topOf(60) - 0.35) < 0.02);
    }

    void dragPausesFollow()
    {
        m_rig->at(200'500);
        QTRY_VERIFY(!list()->property("following").toBool() && topOf(40) >= 0);
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, QPoint(400, 450));
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(m_window.get(), QPoint(400, 450 - i * 20), 10);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, QPoint(400, 250), 10);
        QTRY_VERIFY(!m_model->autoFollow());
        QVERIFY(!m_model->programmaticScroll());
    }

    // The transcript line is 1.4 times its font's line high, also once its text is replaced
    // (a TextEdit drops the line height with the old text).
    void transcriptLineHeight()
    {
        QTRY_VERIFY(item(u"subtitle-row-2"_s));
        QQuickItem *edit = findItem(
            findItem(item(u"subtitle-row-2"_s), u"subtitle-row-transcript"_s), u"subtitle-line-text"_s);
        QVERIFY(edit);
        const qreal single = QFontMetricsF(edit->property("font").value<QFont>()).height();
        auto ratio = [&] { return edit->property("contentHeight").toDouble() / single; };
        QTRY_VERIFY2(std::abs(ratio() - 1.4) < 0.05, qPrintable(QString::number(ratio())));
        edit->setProperty("text", u"another line"_s);
        QTRY_VERIFY2(std::abs(ratio() - 1.4) < 0.05, qPrintable(QString::number(ratio())));
    }

    void wordTapOpensTheDictionary()
    {
        QQuickItem *row = item(u"subtitle-row-2"_s);
        QVERIFY(row);
        QQuickItem *edit = findItem(row, u"subtitle-line-text"_s);
        QVERIFY(edit);
        // "sentence 2": tap the middle of "sentence".
        QRectF r;
        QVERIFY(
            QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, r), Q_ARG(int, 3)));
        const QPoint at = edit->mapToScene(r.center()).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(m_lookups.size(), 1);
        QCOMPARE(m_lookups.first().word, u"sentence"_s);
        QCOMPARE(m_lookups.first().sentence->text, u"sentence 2"_s);
        QCOMPARE(m_lookups.first().episodeId.value_or(QString()), u"ep1"_s);
        QVERIFY((m_lookups.first().anchor.value_or(QPointF()) - QPointF(at)).manhattanLength() < 2);
        // A tap beside the words hits nothing and does not seek.
        const int before = m_rig->controller->currentIndexOrMinus();
        QTest::mouseClick(
            m_window.get(), Qt::LeftButton, {}, edit->mapToScene(QPointF(edit->width() - 5, 5)).toPoint());
        QTest::qWait(50);
        QCOMPARE(m_lookups.size(), 1);
        QCOMPARE(m_rig->controller->currentIndexOrMinus(), before);
    }

    // A right-click on a selection opens the line's menu (made on that first click) with its
    // four actions; each works on the selected text and closes the menu.
    void lineMenuActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("look up") << u"subtitle-menu-lookup"_s;
        QTest::newRow("explain") << u"subtitle-menu-explain"_s;
        QTest::newRow("correct") << u"subtitle-menu-correct"_s;
        QTest::newRow("copy") << u"subtitle-menu-copy"_s;
    }
    void lineMenuActions()
    {
        QFETCH(QString, action);
        makeList(true);
        QVERIFY(m_root);
        QTRY_VERIFY(item(u"subtitle-row-2"_s));
        QSignalSpy corrections(m_model.get(), &SubtitleListModel::correctionRequested);
        QQuickItem *edit = findItem(
            findItem(item(u"subtitle-row-2"_s), u"subtitle-row-transcript"_s), u"subtitle-line-text"_s);
        QVERIFY(edit);
        // Nothing selected: a right-click opens no menu.
        QRectF r;
        QVERIFY(
            QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, r), Q_ARG(int, 3)));
        const QPoint at = edit->mapToScene(r.center()).toPoint();
        QTest::mouseClick(m_window.get(), Qt::RightButton, {}, at);
        QTest::qWait(100);
        QVERIFY(!findShown(m_window->contentItem(), u"subtitle-menu-copy"_s));

        // Select "sentence" by dragging across it.
        QRectF first, last;
        QVERIFY(QMetaObject::invokeMethod(
            edit, "positionToRectangle", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0)));
        QVERIFY(QMetaObject::invokeMethod(
            edit, "positionToRectangle", Q_RETURN_ARG(QRectF, last), Q_ARG(int, 8)));
        const QPoint from = edit->mapToScene(QPointF(first.left() + 1, first.center().y())).toPoint();
        const QPoint to = edit->mapToScene(QPointF(last.left(), last.center().y())).toPoint();
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 8; ++i)
            QTest::mouseMove(m_window.get(), from + (to - from) * i / 8, 10);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, to, 10);
        QCOMPARE(edit->property("selectedText").toString(), u"sentence"_s);
        QTest::mouseClick(m_window.get(), Qt::RightButton, {}, at);
        QTRY_VERIFY(findShown(m_window->contentItem(), u"subtitle-menu-copy"_s));
        static constexpr const char *entries[] = { "subtitle-menu-lookup", "subtitle-menu-explain",
            "subtitle-menu-correct", "subtitle-menu-copy" };
        for (const char *name : entries)
            QVERIFY2(findShown(m_window->contentItem(), QString::fromLatin1(name)), name);
        // The entries get their heights a moment after the menu opens and are placed one polish
        // later; until then they lie over each other and a click takes the topmost.
        auto laidOut = [this] {
            std::vector<QRectF> rects;
            for (const char *name : entries) {
                QQuickItem *e = findShown(m_window->contentItem(), QString::fromLatin1(name));
                if (!e || e->height() <= 0)
                    return false;
                rects.push_back(e->mapRectToScene(QRectF(0, 0, e->width(), e->height())));
            }
            for (size_t i = 1; i < rects.size(); ++i)
                if (rects[i].top() < rects[i - 1].bottom())
                    return false;
            return true;
        };
        QTRY_VERIFY(laidOut());
        QQuickItem *entry = findShown(m_window->contentItem(), action);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint());
        QTRY_VERIFY(!findShown(m_window->contentItem(), u"subtitle-menu-copy"_s));

        if (action == u"subtitle-menu-lookup"_s) {
            QCOMPARE(m_lookups.size(), 1);
            QCOMPARE(m_lookups.first().word, u"sentence"_s);
            QCOMPARE(m_lookups.first().sentence->text, u"sentence 2"_s);
        } else if (action == u"subtitle-menu-explain"_s) {
            QCOMPARE(m_explains.size(), 1);
            QCOMPARE(m_explains.first().targetText, u"sentence"_s);
            QCOMPARE(m_explains.first().sentence, u"sentence 2"_s);
        } else if (action == u"subtitle-menu-correct"_s) {
            QTRY_COMPARE(corrections.size(), 1);
            QCOMPARE(corrections.first().at(0).toInt(), 2);
            QCOMPARE(corrections.first().at(1).toBool(), true);
            QCOMPARE(corrections.first().at(2).toString(), u"sentence"_s);
        } else {
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"sentence"_s);
        }
        // The actions that hand the text on also drop the selection.
        if (action != u"subtitle-menu-copy"_s)
            QCOMPARE(edit->property("selectedText").toString(), QString());
        if (action != u"subtitle-menu-lookup"_s)
            QVERIFY(m_lookups.isEmpty());
    }

    // The stage's idle warm-up draws a row (and its action bar) for two frames and shows nothing.
    void warmUpDrawsNothingVisible()
    {
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(200, 100);
        QQmlComponent component(m_engine.get());
        component.setData("import Merlowave\nSubtitleListWarmUp {}", QUrl(u"qrc:/tests/WarmUp.qml"_s));
        std::unique_ptr<QQuickItem> warmUp(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(warmUp, qPrintable(component.errorString()));
        warmUp->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(warmUp->property("done").toBool());
        QVERIFY(findItem(warmUp.get(), u"row-copy"_s)); // the action bar was made
        const QImage shot = window.grabWindow();
        QVERIFY(!shot.isNull());
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3)
                QCOMPARE(shot.pixelColor(x, y), QColor(Qt::white));
    }

    void opensAtTheCurrentRow()
    {
        m_rig->at(600'500); // sentence 120
        QTRY_VERIFY(!list()->property("following").toBool());
        // A list made (and sized only afterwards) over the playing transcript opens with the row at 35 %.
        m_root.reset();
        QQmlComponent component(m_engine.get());
        component.setData(fixture, QUrl(u"qrc:/tests/SubtitleListFixture.qml"_s));
        m_root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            { { u"injected"_s, QVariant::fromValue(static_cast<QObject *>(m_model.get())) } })));
        QVERIFY(m_root);
        m_root->setParentItem(m_window->contentItem());
        m_root->setSize(QSizeF(800, 600));
        QTRY_VERIFY(topOf(120) >= 0);
        QVERIFY2(std::abs(topOf(120) - 0.35) < 0.02, qPrintable(QString::number(topOf(120))));
        QVERIFY(!list()->property("following").toBool());
    }

    void seekBandAndRowActions()
    {
        QQuickItem *band = findItem(item(u"subtitle-row-5"_s), u"subtitle-row-seek-band"_s);
        QVERIFY(band);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, band->mapToScene(QPointF(30, 10)).toPoint());
        QTRY_COMPARE(m_rig->controller->currentIndexOrMinus(), 5);
        m_rig->at(30'500); // on to sentence 6: row 5 lingers with its actions
        QTRY_VERIFY(shownIn(5, u"row-copy"_s));
        QVERIFY(shownIn(6, u"row-copy"_s));
        QVERIFY(!shownIn(7, u"row-copy"_s));
        QVERIFY(!shownIn(6, u"row-explain"_s)); // no explanation feature
        QVERIFY(!shownIn(6, u"row-note"_s));
        QQuickItem *copy = shownIn(5, u"row-copy"_s);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, copy->mapToScene(QPointF(22, 22)).toPoint());
        QTRY_COMPARE(m_clipboard, QStringList { u"sentence 5"_s });
        QQuickItem *loop = shownIn(6, u"row-loop"_s);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, loop->mapToScene(QPointF(22, 22)).toPoint());
        QTRY_COMPARE(m_model->loopSentenceIndex(), 6);
        // The linger ends 2.5 s after the step.
        QTRY_VERIFY_WITH_TIMEOUT(!shownIn(5, u"row-copy"_s), 5000);
        QVERIFY(shownIn(6, u"row-copy"_s));
    }
};

QTEST_MAIN(TestSubtitleListQml)
#include "tst_subtitle_list_qml.moc"
