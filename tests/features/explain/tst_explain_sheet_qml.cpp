// MERLOWAVE_TEST_NEEDS_X11
// An explanation under real mouse and key events, over the real subtitle list, sheet opener,
// explanation controller and note controller against the fake backend: the row's explain action
// opens the sheet over the playing episode (paused while it is open), the answer streams in, a
// follow-up is typed and sent, the conversation is saved as a note (once), closing the sheet
// resumes playback, and the note is in the notes list.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/explain/explain_sheet_flow.h"
#include "features/notes/note_controller.h"
#include "features/notes/note_save_flow.h"
#include "features/notes/notes_screens.h"
#include "features/subtitle/subtitle_list_model.h"
#include "qml_fixture.h"
#include "services/api/podcast_explain_api.h"
#include "services/api/podcast_note_api.h"
#include "services/subtitle/subtitle_rig.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <atomic>
#include <functional>
#include <mutex>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using TestSupport::findItem;

// The subtitle list and the notes list share the window, so one test can open the sheet from the
// upper half and find the saved note in the lower. The list model comes in through the injected
// property.
static const char *fixture = R"(
import QtQuick
import Merlowave

Item {
    property SubtitleListModel injected
    SubtitleList {
        objectName: "list"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: parent.height / 2
        listModel: parent.injected
        mode: 0
    }
    NotesListPage {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: parent.height / 2
        bottomPadding: 0
    }
}
)";

namespace {

const std::string explainPath = "/api/v1/podcast/explanations";

// The backend's notes: create and list.
struct NoteStore {
    // Both handlers hold this while they use the array, so a list is never read in the middle of a
    // create.
    std::mutex mutex;
    QJsonArray notes;

    void serve(FakeBackend &backend)
    {
        backend.on("GET", "/api/v1/podcast/notes", [this](const FakeBackend::Request &req) {
            std::lock_guard lock(mutex);
            QJsonArray items;
            // Without an episode the request lists all notes; with one, only the notes of that
            // episode.
            const QString episode = QString::fromStdString(req.param("episode_id"));
            for (const QJsonValue &n : notes)
                if (episode.isEmpty() || n.toObject().value(u"episode_id"_s).toString() == episode)
                    items.append(n);
            return Reply::envelope(QJsonObject { { u"items"_s, items } });
        });
        backend.on("POST", "/api/v1/podcast/notes", [this](const FakeBackend::Request &req) {
            std::lock_guard lock(mutex);
            QJsonObject note = req.json();
            // The id is taken from the count before the note goes in, so the first note is n1,
            // which is the name the test later looks for in the list.
            note.insert(u"id"_s, u"n%1"_s.arg(notes.size() + 1));
            note.insert(u"episode_title"_s, u"Episode one"_s);
            note.insert(u"has_snapshot"_s, note.contains(u"snapshot"_s));
            // The newest note goes in front, so the list is served newest first.
            notes.prepend(note);
            return Reply::envelope(QJsonObject { { u"note"_s, note } });
        });
    }
};

std::string sse(const std::string &name, const QJsonObject &data)
{
    return Reply::sseEvent(name, data);
}

} // namespace

class TestExplainSheetQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    // Members are destroyed in reverse order: the window goes before the engine, the engine before
    // the app, and the app before the store. Keep this order when adding one.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QStringList m_notices;

    // The item is looked up afresh on each call, so polling with QTRY_VERIFY sees items that are
    // created, shown or hidden in the meantime.
    QQuickItem *shown(const QString &name) const
    {
        return TestSupport::findShown(m_window->contentItem(), name);
    }
    // Each subtitle row has actions of the same names, so the search begins at the row of the
    // given sentence. A hidden item counts as absent.
    QQuickItem *shownIn(int sentence, const QString &name) const
    {
        QQuickItem *found
            = findItem(findItem(m_window->contentItem(), u"subtitle-row-%1"_s.arg(sentence)), name);
        return found && found->isVisible() ? found : nullptr;
    }
    void click(QQuickItem *target)
    {
        // A missing item is recorded as a failure here and leaves this helper before the pointer
        // is used.
        QVERIFY(target);
        // The centre is worked out at the moment of the click, so an item that is still moving may
        // no longer be under the mouse; call settle first for those.
        const QPointF centre(target->width() / 2, target->height() / 2);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, target->mapToScene(centre).toPoint());
    }
    void type(const QString &text)
    {
        // The keys go to the window and from there to the item with focus, so the field must have
        // focus beforehand. Only Latin-1 text can be typed this way.
        for (const QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1());
    }
    // Until the item (a sheet coming in) stops moving.
    static void settle(QQuickItem *item) { TestSupport::waitUntilStill(item); }

private Q_SLOTS:
    void initTestCase()
    {
        // The app and the engine are started once and shared by the tests here; each test makes
        // its own window and backend.
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
    }

    void explainFollowUpSaveAndFindTheNote()
    {
        SubtitleRig::Rig rig;
        QVERIFY(rig.start());
        NoteStore backendNotes;
        backendNotes.serve(*rig.api.backend);
        // The first answer comes in two pieces with a pause between them; the follow-up's
        // answer is the last one the session allows.
        std::atomic<int> calls { 0 };
        // The count of calls chooses the script. The pause of 900 ms in the first answer is what
        // lets the test look at a half-finished answer before the rest arrives.
        rig.api.backend->on("POST", explainPath, [&calls](const FakeBackend::Request &) {
            if (calls++ == 0)
                return Reply::eventStream({
                    { 0, sse("session", { { "session_id", "s1" }, { "rounds_left", 1 } }) },
                    { 0, sse("delta", { { "text", "**Sentence** means" } }) },
                    { 900, sse("delta", { { "text", " a numbered line." } }) },
                    { 100, sse("done", { { "suggestion", "Why a number?" } }) },
                });
            return Reply::eventStream({
                { 0, sse("session", { { "session_id", "s1" }, { "rounds_left", 0 } }) },
                { 100, sse("delta", { { "text", "Because each line has one." } }) },
                { 50, sse("done", QJsonObject()) },
            });
        });
        rig.serveTranscript(SubtitleRig::transcript(20));
        rig.create();
        QVERIFY(rig.play());
        QTRY_VERIFY(rig.player->playing());
        rig.engine()->emitDuration(200'000);
        QTRY_VERIFY(rig.controller->episodeId());

        PodcastNoteApi noteApi(rig.api.client.get());
        NoteController notes(&noteApi);
        PodcastExplainApi explainApi(rig.api.client.get());
        // The controller and the notes screens are registered before the fixture is created, since
        // the notes page in it looks them up.
        ServiceLocator::instance().put<NoteController>(&notes);
        // The notes list of the fixture reads this controller.
        NotesScreens screens({ &notes, &Gates::signedIn, {}, Gates::translator() });
        NotesScreens::install(&screens);

        SubtitleListModel::Dependencies d;
        d.controller = rig.controller.get();
        // The callback keeps a guarded pointer, which turns null if the player is destroyed,
        // instead of one that would dangle.
        QPointer<AudioPlayerService> player(rig.player.get());
        d.showExplainSheet = [this, &explainApi, &notes, player](QObject *context, ExplainSubject subject) {
            ExplainSheetFlow::Deps deps;
            deps.api = &explainApi;
            deps.notes = &notes;
            deps.player = player;
            deps.hooks.askAnnotation = &NoteSaveFlow::askAnnotation;
            // Notices are collected as their keys, so the test can wait for "notes.saved" without
            // depending on the translated text.
            deps.hooks.notify = [this](QObject *, const QString &key) { m_notices << key; };
            // The task is not awaited: the flow runs on by itself while the test works the window.
            ExplainSheetFlow::show(context, std::move(subject), std::move(deps));
        };
        SubtitleListModel model(std::move(d));

        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(800, 900);
        m_app->metrics()->setSize(QSize(800, 900));
        QQmlComponent component(m_engine.get());
        component.setData(fixture, QUrl(u"qrc:/tests/ExplainSheetFixture.qml"_s));
        // The model is given as an initial property, so it is in place when the list's bindings
        // are first evaluated and the list never sees a null model.
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            { { u"injected"_s, QVariant::fromValue(static_cast<QObject *>(&model)) } })));
        QVERIFY2(root, qPrintable(component.errorString()));
        // This makes the window show the item but does not hand over ownership; root still deletes
        // it, which is why it is reset before the window below.
        root->setParentItem(m_window->contentItem());
        root->setSize(QSizeF(800, 900));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The list starts out empty, so a note found at the end can only come from the save made
        // here.
        QTRY_VERIFY(shown(u"notes-empty"_s));

        // The playing line's explain action opens the sheet; playback pauses.
        rig.at(15'500);
        QTRY_VERIFY(shownIn(3, u"row-explain"_s));
        // The row lays its actions out once the explain action shows.
        settle(shownIn(3, u"row-explain"_s));
        click(shownIn(3, u"row-explain"_s));
        QTRY_VERIFY(shown(u"explain-conversation"_s));
        QTRY_VERIFY(!rig.player->playing());
        // A bottom sheet over the whole window, not over the row that opened it.
        QQuickItem *conversation = shown(u"explain-conversation"_s);
        // The width is polled because the sheet may still be coming in. The height check wants the
        // conversation to begin above 270 of the window's 900, which a sheet placed inside the
        // lower row area would not.
        QTRY_COMPARE(conversation->width(), 800.0);
        QVERIFY(conversation->mapToScene(QPointF(0, 0)).y() < 900 * 0.3);
        QCOMPARE(shown(u"explain-subject"_s)->property("text").toString(), u"Whole sentence"_s);
        QTRY_COMPARE(rig.api.backend->requests("POST", explainPath).size(), size_t(1));
        const QJsonObject first = rig.api.backend->requests("POST", explainPath).front().json();
        QCOMPARE(first.value(u"target_type"_s).toString(), u"sentence"_s);
        QCOMPARE(first.value(u"context"_s).toObject().value(u"sentence"_s).toString(), u"sentence 3"_s);
        // The first request carries no session, history or question: the session id arrives with
        // the first answer, and only a follow-up has the other two.
        QVERIFY(!first.contains(u"session_id"_s) && !first.contains(u"messages"_s)
            && !first.contains(u"question"_s));

        // The answer streams in: its first piece shows on its own, bold as written.
        QTRY_VERIFY(shown(u"explain-streaming"_s));
        QQuickItem *streaming = shown(u"explain-streaming"_s);
        QCOMPARE(streaming->property("text").toString(), u"**Sentence** means"_s);
        QVERIFY(!shown(u"explain-answer-0"_s));
        QVERIFY(!shown(u"explain-send"_s)->isEnabled());
        // The first child with the block prefix is enough here, as the answer is a single
        // paragraph.
        const auto blockOf = [](QQuickItem *markdown) -> QQuickItem * {
            for (QQuickItem *child : markdown->childItems())
                if (child->objectName().startsWith(u"simple-markdown-"_s))
                    return child;
            return nullptr;
        };
        // A guarded pointer turns null if the block is destroyed, so the checks after the stream's
        // end can tell a kept block from one made again at the same place.
        QPointer<QQuickItem> firstBlock = blockOf(streaming);
        QVERIFY(firstBlock);
        QTRY_VERIFY(shown(u"explain-answer-0"_s));
        QVERIFY(!shown(u"explain-streaming"_s));
        QCOMPARE(shown(u"explain-answer-0"_s)->property("text").toString(),
            u"**Sentence** means a numbered line."_s);
        // The finished answer is the streaming one, kept with its block: nothing was made again.
        QCOMPARE(shown(u"explain-answer-0"_s), streaming);
        QVERIFY(firstBlock);
        QCOMPARE(blockOf(streaming), firstBlock.data());
        QQuickItem *input = shown(u"explain-input"_s);
        QTRY_VERIFY(input->isEnabled());
        // The suggestion comes in the "done" event and is shown as the field's placeholder, not as
        // its text.
        QCOMPARE(input->property("placeholderText").toString(), u"Why a number?"_s);
        QVERIFY(shown(u"explain-send"_s)->isEnabled()); // the suggestion can be sent as it is

        // A typed follow-up, sent with Return.
        click(input);
        QTRY_VERIFY(input->hasActiveFocus());
        type(u"why one"_s);
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QTRY_VERIFY(shown(u"explain-question-1"_s));
        // Sending empties the field. The question takes index 1 in the conversation and its answer
        // index 2, after the first answer at 0.
        QCOMPARE(input->property("text").toString(), QString());
        QTRY_VERIFY(shown(u"explain-answer-2"_s));
        QCOMPARE(shown(u"explain-answer-2"_s)->property("text").toString(), u"Because each line has one."_s);
        QCOMPARE(rig.api.backend->requests("POST", explainPath).size(), size_t(2));
        const QJsonObject followUp = rig.api.backend->requests("POST", explainPath).back().json();
        QCOMPARE(followUp.value(u"session_id"_s).toString(), u"s1"_s);
        QCOMPARE(followUp.value(u"question"_s).toString(), u"why one"_s);
        // The history holds just the first answer; the new question travels in its own field and
        // is not repeated there.
        QCOMPARE(followUp.value(u"messages"_s).toArray().size(), 1);
        // No rounds left: the composer says so and takes nothing.
        QTRY_VERIFY(!input->isEnabled());
        QCOMPARE(input->property("placeholderText").toString(), u"No follow-ups left in this session"_s);
        QVERIFY(!shown(u"explain-send"_s)->isEnabled());

        // Save with an annotation; the bookmark fills and a second save is refused.
        QQuickItem *save = shown(u"explain-save-note"_s);
        QVERIFY(save->isEnabled());
        click(save);
        QTRY_VERIFY(shown(u"note-annotation-field"_s));
        QTRY_VERIFY(shown(u"note-annotation-field"_s)->hasActiveFocus());
        type(u"numbers"_s);
        click(shown(u"note-save-confirm"_s));
        QTRY_COMPARE(m_notices, QStringList { u"notes.saved"_s });
        const QJsonObject saved = rig.api.backend->requests("POST", "/api/v1/podcast/notes").back().json();
        QCOMPARE(saved.value(u"session_id"_s).toString(), u"s1"_s);
        QCOMPARE(saved.value(u"annotation"_s).toString(), u"numbers"_s);
        // The snapshot holds the whole conversation: answer, question and answer.
        QCOMPARE(saved.value(u"snapshot"_s).toArray().size(), 3);
        QTRY_COMPARE(save->property("iconName").toString(), u"bookmarkFilled"_s);
        QVERIFY(!save->isEnabled());
        click(save);
        // Nothing happening cannot be polled for, so the test waits a moment and then checks that
        // no annotation field opened and no second note was posted.
        QTest::qWait(200);
        QVERIFY(!shown(u"note-annotation-field"_s));
        QCOMPARE(rig.api.backend->requests("POST", "/api/v1/podcast/notes").size(), size_t(1));

        // Closing the sheet resumes playback; the note leads the notes list.
        settle(shown(u"explain-close"_s));
        click(shown(u"explain-close"_s));
        QTRY_VERIFY(!shown(u"explain-conversation"_s));
        QTRY_VERIFY(rig.player->playing());
        QTRY_VERIFY(shown(u"note-n1"_s));
        QVERIFY(!shown(u"notes-empty"_s));
        QCOMPARE(calls.load(), 2);

        // The items go before the window that shows them, and both go before the model and
        // controllers, which are locals of this test.
        root.reset();
        m_window.reset();
        // The registered controller is also a local, so its entry is cleared before later tests
        // can look it up.
        ServiceLocator::instance().put<NoteController>(nullptr);
    }

    // Reading up while an answer streams keeps the place; the end of the answer jumps down.
    void followsTheBottomUnlessScrolledUp()
    {
        ApiTest::Fixture api;
        QVERIFY(api.start());
        std::vector<FakeBackend::Chunk> chunks { { 0,
            sse("session", { { "session_id", "s2" }, { "rounds_left", 1 } }) } };
        // Pieces 0 to 39 come 10 ms apart, about 0.4 s in all. Piece 40 waits 3 s, and the other
        // 19 follow 50 ms apart. The empty line after each makes it a paragraph of its own, so the
        // list grows by a row with each piece.
        for (int i = 0; i < 60; ++i) {
            // A pause after the first half leaves time to scroll up.
            const int delay = i == 40 ? 3000 : i < 40 ? 10 : 50;
            chunks.push_back({ delay, sse("delta", { { "text", u"Line %1 of the answer.\n\n"_s.arg(i) } }) });
        }
        // The extra 400 ms keep the answer streaming after its last text, so the place can be
        // checked before the end of the answer moves the view.
        chunks.push_back({ 400, sse("done", QJsonObject()) });
        api.backend->on("POST", explainPath, Reply::eventStream(chunks));
        PodcastExplainApi explainApi(api.client.get());

        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(800, 900);
        m_app->metrics()->setSize(QSize(800, 900));
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nItem {}", QUrl(u"qrc:/tests/ExplainSheetHost.qml"_s));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY(root);
        root->setParentItem(m_window->contentItem());
        root->setSize(QSizeF(800, 900));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

        ExplainSubject subject;
        subject.episodeId = u"ep1"_s;
        subject.sentence = u"A line."_s;
        subject.target = ExplainTarget::Sentence;
        ExplainSheetFlow::Deps deps;
        // Only the API is set: this sheet is opened without a player or a note controller.
        deps.api = &explainApi;
        ExplainSheetFlow::show(root.get(), subject, std::move(deps));
        QTRY_VERIFY(shown(u"explain-conversation"_s));
        QQuickItem *list = shown(u"explain-conversation"_s);
        // The flow does not hand the sheet out, so it is found by name in the window and asked for
        // its controller.
        QObject *sheet = m_window->contentItem()->findChild<QObject *>(u"explain-sheet"_s);
        QVERIFY(sheet);
        auto *controller = sheet->property("controller").value<ExplainController *>();
        QVERIFY(controller);
        const auto y = [list] { return list->property("contentY").toDouble(); };
        // A list view's content may start above 0 once rows far up were laid out again.
        const auto end = [list] {
            // The greatest contentY counts from the origin: with origin -50, content 2000 and a
            // height of 600 it is 1350. Content shorter than the list gives the origin itself.
            const double origin = list->property("originY").toDouble();
            return std::max(origin, origin + list->property("contentHeight").toDouble() - list->height());
        };

        // The first half overflows the list, which keeps its end in view.
        QTRY_VERIFY_WITH_TIMEOUT(controller->streamingText().contains(u"Line 39 "_s), 10000);
        // There must be room to scroll up; with a short list the wheel would have nothing to move
        // and the later checks would prove nothing.
        QVERIFY(end() > 300);
        QTRY_VERIFY(std::abs(end() - y()) < 1); // the last piece in view, also while it pauses
        QVERIFY(controller->isStreaming());

        // Three wheel notches up while the answer pauses (the answer's text takes a drag as a
        // selection).
        const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        QElapsedTimer clock;
        clock.start();
        // A turn of 120 is one wheel notch. Three of them with a wait of 120 ms after each take
        // about 0.4 s, well inside the 3 s pause.
        for (int i = 0; i < 3; ++i) {
            QWheelEvent wheel(at, m_window->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            wheel.setTimestamp(ulong(1000 + clock.elapsed())); // the list reads the pace of the notches
            QGuiApplication::sendEvent(m_window.get(), &wheel);
            QTest::qWait(120);
        }
        // The list may glide on after the last notch, so the place is read only once it has
        // stopped.
        QTRY_VERIFY(!list->property("moving").toBool());
        const double readingAt = y();
        // The view must have left the end clearly; if it were still close, staying in place and
        // following the end would look alike.
        QVERIFY2(end() - readingAt > 80, qPrintable(QString::number(end() - readingAt)));
        QVERIFY(controller->isStreaming());

        // The second half comes in below; the place stays.
        QTRY_VERIFY_WITH_TIMEOUT(controller->streamingText().contains(u"Line 55 "_s), 10000);
        QVERIFY(controller->isStreaming());
        QCOMPARE(y(), readingAt);

        // The answer is complete: down to its end.
        QTRY_VERIFY_WITH_TIMEOUT(controller->phase() == ExplainController::Phase::Idle, 10000);
        QTRY_VERIFY(std::abs(end() - y()) < 1);
        // The end now lies below the reading place, so this shows that the view moved down and not
        // that the content shrank to it.
        QVERIFY(y() > readingAt);

        // Functions written in QML take their arguments as QVariant when called from C++, so even
        // an empty result has to be passed as one.
        QMetaObject::invokeMethod(sheet, "done", Q_ARG(QVariant, QVariant()));
        QTRY_VERIFY(!shown(u"explain-conversation"_s));
        root.reset();
        m_window.reset();
    }

    // A long answer: only the rows near the view have items, at the end and back at the top.
    void aLongAnswerMakesOnlyTheRowsNearTheView()
    {
        ApiTest::Fixture api;
        QVERIFY(api.start());
        std::vector<FakeBackend::Chunk> chunks { { 0,
            sse("session", { { "session_id", "s3" }, { "rounds_left", 1 } }) } };
        // Thirty pieces of fifty items number the lines from 0 to 1499; piece 29 begins at 29 * 50
        // = 1450.
        for (int c = 0; c < 30; ++c) {
            QString piece;
            for (int i = 0; i < 50; ++i)
                piece += u"- item %1\n"_s.arg(c * 50 + i);
            chunks.push_back({ 20, sse("delta", { { "text", piece } }) });
        }
        chunks.push_back({ 20, sse("done", QJsonObject()) });
        api.backend->on("POST", explainPath, Reply::eventStream(chunks));
        PodcastExplainApi explainApi(api.client.get());

        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(800, 900);
        m_app->metrics()->setSize(QSize(800, 900));
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nItem {}", QUrl(u"qrc:/tests/ExplainSheetHost.qml"_s));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY(root);
        root->setParentItem(m_window->contentItem());
        root->setSize(QSizeF(800, 900));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

        ExplainSubject subject;
        subject.episodeId = u"ep1"_s;
        subject.sentence = u"A line."_s;
        subject.target = ExplainTarget::Sentence;
        ExplainSheetFlow::Deps deps;
        deps.api = &explainApi;
        ExplainSheetFlow::show(root.get(), subject, std::move(deps));
        QTRY_VERIFY(shown(u"explain-conversation"_s));
        QQuickItem *list = shown(u"explain-conversation"_s);
        QObject *sheet = m_window->contentItem()->findChild<QObject *>(u"explain-sheet"_s);
        QVERIFY(sheet);
        auto *controller = sheet->property("controller").value<ExplainController *>();
        QVERIFY(controller);
        // The answer must be complete before the items are counted, as rows are still being added
        // until then.
        QTRY_VERIFY_WITH_TIMEOUT(controller->phase() == ExplainController::Phase::Idle, 30000);

        // Collects the block items at any depth below the list, hidden ones included, so items
        // kept for reuse count towards the limit too. The walk is a std::function because it has
        // to call itself.
        const auto blockItems = [list] {
            QList<QQuickItem *> out;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                for (QQuickItem *child : item->childItems()) {
                    if (child->objectName().startsWith(u"simple-markdown-"_s))
                        out << child;
                    walk(child);
                }
            };
            walk(list);
            return out;
        };
        // True when a visible text overlaps the list's own area; an item kept ready just outside
        // it does not count. Callers end the text with "<", the start of the tag that follows in
        // the item's HTML, so that the number is matched to its last digit.
        const auto shownText = [&](const QString &text) {
            for (QQuickItem *block : blockItems()) {
                for (QQuickItem *child : block->childItems()) {
                    // A child without a text property gives an empty string and so never matches.
                    const QString t = child->property("text").toString();
                    if (child->isVisible() && t.contains(text)) {
                        const QRectF inList = child->mapRectToItem(list, child->boundingRect());
                        return inList.bottom() > 0 && inList.top() < list->height();
                    }
                }
            }
            return false;
        };
        // 1,500 blocks in the answer; the last one in view.
        QTRY_VERIFY(shownText(u"item 1499<"_s));
        // The limit is loose on purpose of layout differences, yet far below the 1,500 items that
        // one for each row would need.
        QVERIFY2(blockItems().size() < 200, qPrintable(QString::number(blockItems().size())));
        // The line being explained is at the top of the same list, so it is out of view while the
        // end is shown.
        QVERIFY(!shown(u"explain-sentence"_s));

        // The items are reused as rows leave the view: a selection made in one must not come
        // back on the other block its item shows next.
        QQuickItem *selected = nullptr;
        for (QQuickItem *block : blockItems())
            for (QQuickItem *child : block->childItems())
                if (child->property("text").toString().contains(u"item 1499<"_s))
                    selected = child;
        QVERIFY(selected);
        // The selection is checked to be there first; without one, finding none after the scroll
        // would say nothing about reuse.
        QMetaObject::invokeMethod(selected, "selectAll");
        QVERIFY(!selected->property("selectedText").toString().isEmpty());
        // Hidden children are passed over, since a selection in an item waiting for reuse is not
        // on screen. The text of the block is returned rather than a flag, so a failure names the
        // block that kept it.
        const auto anySelection = [&] {
            for (QQuickItem *block : blockItems())
                for (QQuickItem *child : block->childItems())
                    if (child->isVisible() && !child->property("selectedText").toString().isEmpty())
                        return child->property("text").toString();
            return QString();
        };

        // Back at the top: the line and the first items, still only a few.
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QTRY_VERIFY(shown(u"explain-sentence"_s));
        QTRY_VERIFY(shownText(u"item 0<"_s));
        // The count is taken again after the jump, because items kept from the end would add to
        // those made for the top.
        QVERIFY2(blockItems().size() < 200, qPrintable(QString::number(blockItems().size())));
        QVERIFY(!shownText(u"item 1499<"_s));
        QCOMPARE(anySelection(), QString());

        QMetaObject::invokeMethod(sheet, "done", Q_ARG(QVariant, QVariant()));
        QTRY_VERIFY(!shown(u"explain-conversation"_s));
        root.reset();
        m_window.reset();
    }

    // A failure shows its text with Retry; Retry (a click, or Enter or Space once Tab reached it)
    // asks again and the answer replaces the error.
    void anErrorOffersRetry_data()
    {
        // The number is a Qt key code, with 0 standing for the mouse so that one column covers
        // both ways.
        QTest::addColumn<int>("key"); // 0: a click
        QTest::newRow("click") << 0;
        QTest::newRow("enter") << int(Qt::Key_Enter);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("space") << int(Qt::Key_Space);
    }
    void anErrorOffersRetry()
    {
        QFETCH(int, key);
        ApiTest::Fixture api;
        QVERIFY(api.start());
        std::atomic<int> asked { 0 };
        api.backend->on("POST", explainPath, [&asked](const FakeBackend::Request &) {
            // Only the first call fails, with an error event inside a stream that otherwise opened
            // normally. Later calls get an answer, so the count of 2 at the end shows that Retry
            // asked exactly once more.
            if (asked++ == 0)
                return Reply::eventStream(
                    { { 0, sse("error", { { "code", 9183 }, { "message", "too many requests" } }) } });
            // A pause before the answer: "thinking" shows until its first piece.
            return Reply::eventStream(
                { { 0, sse("session", { { "session_id", "s4" }, { "rounds_left", 1 } }) },
                    { 800, sse("delta", { { "text", "The answer after a retry." } }) },
                    { 0, sse("done", QJsonObject()) } });
        });
        PodcastExplainApi explainApi(api.client.get());

        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(800, 900);
        m_app->metrics()->setSize(QSize(800, 900));
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nItem {}", QUrl(u"qrc:/tests/ExplainSheetHost.qml"_s));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY(root);
        root->setParentItem(m_window->contentItem());
        root->setSize(QSizeF(800, 900));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

        ExplainSubject subject;
        subject.episodeId = u"ep1"_s;
        subject.sentence = u"A line."_s;
        subject.target = ExplainTarget::Sentence;
        ExplainSheetFlow::Deps deps;
        deps.api = &explainApi;
        ExplainSheetFlow::show(root.get(), subject, std::move(deps));
        QTRY_VERIFY(shown(u"explain-error"_s));
        QObject *sheet = m_window->contentItem()->findChild<QObject *>(u"explain-sheet"_s);
        QVERIFY(sheet);
        auto *controller = sheet->property("controller").value<ExplainController *>();
        // The error has to be in the controller's state as well as on screen before Retry is
        // tried.
        QVERIFY(controller && controller->isFailed());
        QQuickItem *retry = shown(u"explain-retry"_s);
        QVERIFY(retry);
        // The button comes in with the sheet, so a click before it rests could land beside it.
        settle(retry);
        QVERIFY(!shown(u"explain-answer-0"_s));

        if (key == 0) {
            click(retry);
        } else {
            // An item can have active focus only in an active window, so the keyboard cases ask
            // for activation and wait for it.
            m_window->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
            // Tab is pressed until the button has focus, twelve times at most. The test thus needs
            // Retry to be reachable but does not fix its place in the tab order.
            for (int i = 0; i < 12 && !retry->hasActiveFocus(); ++i)
                QTest::keyClick(m_window.get(), Qt::Key_Tab);
            QVERIFY(retry->hasActiveFocus());
            QVERIFY(retry->property("visualFocus").toBool()); // its focus ring shows
            QTest::keyClick(m_window.get(), Qt::Key(key));
        }
        QTRY_VERIFY(shown(u"explain-thinking"_s));
        // The error must leave as soon as the new request starts, not only when its answer
        // arrives; the 800 ms before the first piece give time to see this.
        QVERIFY(!shown(u"explain-error"_s));
        // The answer has index 0, so the failed attempt left no message behind in the
        // conversation.
        QTRY_VERIFY(shown(u"explain-answer-0"_s));
        QVERIFY(!shown(u"explain-thinking"_s));
        QCOMPARE(shown(u"explain-answer-0"_s)->property("text").toString(), u"The answer after a retry."_s);
        QCOMPARE(asked.load(), 2);
        QVERIFY(!shown(u"explain-error"_s));
        QVERIFY(!shown(u"explain-retry"_s));

        // The sheet is closed and seen to be gone before its host item and window are deleted, so
        // the flow ends while they still exist.
        QMetaObject::invokeMethod(sheet, "done", Q_ARG(QVariant, QVariant()));
        QTRY_VERIFY(!shown(u"explain-conversation"_s));
        root.reset();
        m_window.reset();
    }
};

// Windows and Qt Quick items need a full GUI application, so this main creates one, unlike the
// guiless main that serves tests without a window.
QTEST_MAIN(TestExplainSheetQml)
#include "tst_explain_sheet_qml.moc"
