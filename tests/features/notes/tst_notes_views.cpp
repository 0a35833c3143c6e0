// The rules behind the notes screens: the sentence highlight, the list's rows and paging, the
// pane or sheet choice, the detail's annotation and jump rules, and the save flow's steps.
#include "features/notes/note_controller.h"
#include "features/notes/note_detail_controller.h"
#include "features/notes/note_save_flow.h"
#include "features/notes/notes_list_controller.h"
#include "services/api/api_test_fixture.h"
#include "utils/note_text.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QPromise>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using TestSupport::startTask;
using TestSupport::waitTask;
using Spans = QList<HighlightText::Span>;
// Drives the notes controllers and text helpers against a fake HTTP backend whose replies are
// scripted per method and path. init() and cleanup() give each test a fresh API client and
// NoteController, and the list, detail and save flow under test work on that one NoteController.
// waitTask runs a coroutine to its end before the next check, while work started without it is
// awaited with QTRY_ macros or a short qWait. Request counts and collected notices show what
// reached the server and the user. Registering the span list as a metatype lets it travel through
// the QTest data table.
Q_DECLARE_METATYPE(Spans)

namespace {
// Notes built here share the episode e1 and the same sentence, so tests tell them apart by id and
// start time only.
QJsonObject note(const QString &id, qint64 startMs = 1000)
{
    return QJsonObject { { u"id"_s, id }, { u"episode_id"_s, u"e1"_s }, { u"start_ms"_s, double(startMs) },
        { u"sentence"_s, u"Line"_s } };
}

// Ids and start times both count from `from`: page(3, 2) holds n3 and n4, starting at 3 ms and 4
// ms.
Reply page(int from, int count, const QString &cursor = {})
{
    QJsonArray items;
    for (int i = from; i < from + count; ++i)
        items.append(note(u"n%1"_s.arg(i), i));
    QJsonObject data { { u"items"_s, items } };
    // Leaving the cursor out marks the last page; the paging test relies on it to see hasMore()
    // turn false.
    if (!cursor.isEmpty())
        data.insert(u"next_cursor"_s, cursor);
    return Reply::envelope(data);
}
} // namespace

class TestNotesViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void highlight_data();
    void highlight();
    void highlightTargetByKind();
    void rowsFollowTheController();
    void listStatesAndPaging();
    void opensInThePaneOrAsASheet();
    void deletingTheOpenNoteClearsThePane();
    void detailAnnotationAndJump();
    void detailFetchFailureKeepsTheNote();
    void saveFlowSteps();

private:
    // The API is built on the fixture's client and the NoteController on the API, so this order
    // destroys each user before what it uses.
    ApiTest::Fixture m_f;
    std::unique_ptr<PodcastNoteApi> m_api;
    std::unique_ptr<NoteController> m_notes;
};

void TestNotesViews::init()
{
    // The API client below is taken from the fixture, so the fixture has to be running first; a
    // failure here ends init() before anything is built.
    QVERIFY(m_f.start());
    m_api = std::make_unique<PodcastNoteApi>(m_f.client.get());
    m_notes = std::make_unique<NoteController>(m_api.get());
}

void TestNotesViews::cleanup()
{
    // Taken down in the reverse order of init(), so neither object outlives the one it points to.
    m_notes.reset();
    m_api.reset();
    m_f.stop();
}

// In each row the spans joined together give the sentence back unchanged, with its own spacing and
// capitals, whatever the target looks like.
void TestNotesViews::highlight_data()
{
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("target");
    QTest::addColumn<Spans>("spans");
    // Read as a regular expression, the brackets and the question mark would match something else,
    // so the target has to be escaped.
    QTest::newRow("pattern characters are literal")
        << u"Is it (really) so? Yes."_s << u"(really) so?"_s
        << Spans { { u"Is it "_s, false }, { u"(really) so?"_s, true }, { u" Yes."_s, false } };
    // The target is trimmed and its inner run of three spaces matches the two in the sentence. The
    // match opens the sentence, and no empty span is put before it.
    QTest::newRow("any white space, any case, first only")
        << u"Take  OFF\tnow, take off later"_s << u" take   off "_s
        << Spans { { u"Take  OFF"_s, true }, { u"\tnow, take off later"_s, false } };
    QTest::newRow("no match") << u"Hello there"_s << u"bye"_s << Spans { { u"Hello there"_s, false } };
    // A target that trims to nothing must not count as a match at position 0; the sentence stays
    // one plain span.
    QTest::newRow("blank target") << u"Hello"_s << u"   "_s << Spans { { u"Hello"_s, false } };
    QTest::newRow("at the end") << u"Say hello"_s << u"hello"_s
                                << Spans { { u"Say "_s, false }, { u"hello"_s, true } };
}

void TestNotesViews::highlight()
{
    QFETCH(QString, sentence);
    QFETCH(QString, target);
    QFETCH(Spans, spans);
    QCOMPARE(NoteText::highlightedSentence(sentence, target), spans);
}

void TestNotesViews::highlightTargetByKind()
{
    PodcastNote n;
    n.targetText = u"coffee"_s;
    // targetText is set for each kind, so an empty result for Sentence and None comes from the
    // kind alone.
    for (auto [kind, shown] : { std::pair { ExplainTarget::Word, true }, { ExplainTarget::Selection, true },
             { ExplainTarget::Sentence, false }, { ExplainTarget::None, false } }) {
        n.targetType = kind;
        QCOMPARE(NoteText::highlightTarget(n), shown ? u"coffee"_s : QString());
    }
    // The sentence is escaped before the highlight adds its own markup; otherwise a sentence
    // containing tags would be rendered as HTML.
    QVERIFY(NoteText::highlightedHtml(u"<b>a</b> x"_s, u"x"_s, u"#f00"_s).startsWith(u"&lt;b&gt;"_s));
}

void TestNotesViews::rowsFollowTheController()
{
    m_f.backend->onSequence("GET", "/api/v1/podcast/notes", { page(0, 3, u"c"_s), page(3, 2) });
    m_f.backend->on("POST", "/api/v1/podcast/notes", Reply::envelope(QJsonObject { { u"note"_s, note(u"new"_s) } }));
    m_f.backend->onPrefix("DELETE", "/api/v1/podcast/notes/", Reply::envelope(QJsonObject()));
    NotesListModel model(m_notes.get());
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    waitTask(m_notes->load());
    waitTask(m_notes->loadMore()); // appended rows, not a reset
    QCOMPARE(model.count(), 5);
    QCOMPARE(inserted.count(), 2);
    // Argument 1 of rowsInserted is the first new row: the second page starts at row 3, behind n0
    // to n2.
    QCOMPARE(inserted.last().at(1).toInt(), 3);
    // A saved note goes in at the top, so the rows are now new, n0, n1, n2, n3, n4.
    waitTask(m_notes->saveSentence({}, u"e1"_s, u"x"_s, 7));
    QCOMPARE(inserted.last().at(1).toInt(), 0);
    // Row 2 is n1 at this point. Removing it leaves new, n0, n2, n3, n4, which is why n4 is
    // expected at row 4 below.
    waitTask(m_notes->remove(*model.noteAt(2)));
    QCOMPARE(removed.count(), 1);
    // Loading, saving and removing must all be reported as row changes, since a reset would make a
    // view drop its delegates and position.
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model.data(model.index(0), NotesListModel::NoteIdRole).toString(), u"new"_s);
    QCOMPARE(model.data(model.index(1), NotesListModel::ClockRole).toString(), u"0:00"_s);
    QCOMPARE(model.rowOf(u"n4"_s), 4);
}

void TestNotesViews::listStatesAndPaging()
{
    // Served in this order: a failed first load, the retry's page of 50 with a cursor, then a last
    // page with one note.
    m_f.backend->onSequence("GET", "/api/v1/podcast/notes",
        { Reply::error(500, 500, u"down"_s), page(0, 50, u"c"_s).withDelay(100), page(50, 1) });
    NotesListController list({ m_notes.get(), {}, {}, {}, {}, {}, {} });
    list.start();
    QCOMPARE(list.state(), int(NotesListController::Loading));
    QTRY_COMPARE(list.state(), int(NotesListController::Error));
    list.retry();
    QTRY_COMPARE(list.state(), int(NotesListController::List));
    list.start(); // loaded: nothing new
    list.scrolled(401);
    // Gives a request sent by mistake time to reach the backend before the count is read. The two
    // expected are the failed load and its retry.
    QTest::qWait(50);
    QCOMPARE(m_f.backend->requestCount(), size_t(2));
    // 401 loaded nothing and 399 does, so the limit lies around 400. The second call comes while
    // the first page is still pending and must not send another request.
    list.scrolled(399);
    list.scrolled(10); // one page at a time
    QTRY_COMPARE(list.model()->count(), 51);
    QVERIFY(!list.hasMore());
    list.scrolled(0);
    QTest::qWait(50);
    QCOMPARE(m_f.backend->requestCount(), size_t(3));
}

void TestNotesViews::opensInThePaneOrAsASheet()
{
    m_f.backend->on("GET", "/api/v1/podcast/notes", page(0, 2));
    bool wide = true;
    QList<QString> pushed;
    auto closed = std::make_shared<QPromise<void>>();
    NotesListController::Services s;
    s.notes = m_notes.get();
    s.canOpenInPane = [&] { return wide; };
    // The task lasts as long as the pane shows the note; its end tells the list that the pane was
    // closed.
    s.openInPane = [&](const PodcastNote &n) -> QCoro::Task<> {
        pushed << n.id;
        // This copy lives in the coroutine frame and keeps the promise alive while the task is
        // suspended.
        auto gate = closed;
        co_await gate->future();
    };
    NotesListController list(s);
    waitTask(m_notes->load());
    closed->start();
    // False means the caller has nothing to show: the pane took the note. True, further down, asks
    // the caller for a sheet, and a row out of range also gives false.
    QVERIFY(!list.open(0));
    QCOMPARE(list.openedId(), u"n0"_s);
    QVERIFY(!list.open(0)); // already open: nothing more
    QCOMPARE(pushed, QStringList { u"n0"_s });
    closed->finish();
    QTRY_VERIFY(list.openedId().isEmpty());
    wide = false;
    QVERIFY(list.open(1)); // the caller shows a sheet
    QCOMPARE(list.noteAt(1).value<PodcastNote>().id, u"n1"_s);
    QVERIFY(!list.open(9));
}

void TestNotesViews::deletingTheOpenNoteClearsThePane()
{
    m_f.backend->on("GET", "/api/v1/podcast/notes", page(0, 3));
    m_f.backend->on("DELETE", "/api/v1/podcast/notes/n0", Reply::envelope(QJsonObject()));
    m_f.backend->on("DELETE", "/api/v1/podcast/notes/n1", Reply::envelope(QJsonObject()));
    m_f.backend->on("DELETE", "/api/v1/podcast/notes/n2", Reply::error(500, 500, u"no"_s));
    int clears = 0;
    QStringList notices;
    // Left unfinished until the end of the test, so the pane counts as open during the deletes.
    auto never = std::make_shared<QPromise<void>>();
    never->start();
    NotesListController::Services s;
    s.notes = m_notes.get();
    s.canOpenInPane = [] { return true; };
    s.openInPane = [never](const PodcastNote &) -> QCoro::Task<> { co_await never->future(); };
    s.clearPane = [&] { ++clears; };
    s.notify = [&](const QString &m) { notices << m; };
    NotesListController list(s);
    waitTask(m_notes->load());
    list.open(0);
    waitTask(list.removeTask(u"n1"_s)); // another note: the pane stays
    QCOMPARE(clears, 0);
    waitTask(list.removeTask(u"n0"_s));
    QCOMPARE(clears, 1);
    // The server refuses this one, so the row stays and a notice is posted; of three notes only n2
    // is left.
    waitTask(list.removeTask(u"n2"_s));
    QCOMPARE(notices, QStringList { u"notes.deleteFailed"_s });
    QCOMPARE(list.model()->count(), 1);
    never->finish();
}

void TestNotesViews::detailAnnotationAndJump()
{
    QJsonObject full = note(u"n1"_s, 3'725'000);
    full.insert(u"annotation"_s, u"old"_s);
    m_f.backend->on("GET", "/api/v1/podcast/notes/n1", Reply::envelope(full));
    m_f.backend->onSequence("PATCH", "/api/v1/podcast/notes/n1",
        { Reply::envelope(QJsonObject()), Reply::error(500, 500, u"no"_s) });
    PodcastNote shown = PodcastNote::fromJson(full);
    QStringList notices;
    QList<qint64> opened;
    NoteDetailController::Services s;
    s.notes = m_notes.get();
    s.notify = [&](const QString &m) { notices << m; };
    s.openEpisode = [&](const PodcastNote &, qint64 ms) { opened << ms; };
    NoteDetailController detail(s, shown);
    // With neither an episode to open nor a jump handler, jump() does nothing. Once a handler is
    // set, the same call emits jumpRequested with the start time instead.
    QVERIFY(!detail.canJump()); // no audio or guid
    detail.jump();
    QVERIFY(opened.isEmpty());
    QSignalSpy jumps(&detail, &NoteDetailController::jumpRequested);
    detail.setHasJumpHandler(true);
    QVERIFY(detail.canJump());
    detail.jump();
    QCOMPARE(jumps.count(), 1);
    QCOMPARE(jumps.first().first().toDouble(), 3'725'000.0);

    // An invalid QVariant means the dialog was cancelled, which differs from the empty string used
    // below. The next answer is trimmed before it is compared, so " old " equals "old". Neither
    // sends a PATCH.
    detail.applyAnnotation(QVariant()); // cancelled
    detail.applyAnnotation(u" old "_s); // unchanged
    QTest::qWait(50);
    QCOMPARE(m_f.backend->requestCount("PATCH", "/api/v1/podcast/notes/n1"), size_t(0));
    waitTask(detail.applyAnnotationTask(QString())); // an empty answer clears it
    QCOMPARE(m_f.last().json().value(u"annotation"_s).toString(), QString());
    QVERIFY(detail.annotation().isEmpty());
    // The second scripted PATCH reply is a 500: the annotation goes back to what it was before,
    // empty, and one notice is posted.
    waitTask(detail.applyAnnotationTask(u"new"_s));
    QVERIFY(detail.annotation().isEmpty());
    QCOMPARE(notices, QStringList { u"notes.saveFailed"_s });
}

void TestNotesViews::detailFetchFailureKeepsTheNote()
{
    m_f.backend->onSequence("GET", "/api/v1/podcast/notes/n1",
        { Reply::error(500, 500, u"no"_s),
            Reply::envelope(QJsonObject { { u"id"_s, u"n1"_s }, { u"sentence"_s, u"Line"_s },
                { u"snapshot"_s, QJsonArray { QJsonObject { { u"role"_s, u"user"_s }, { u"content"_s, u"why"_s } } } } }) });
    PodcastNote shown;
    shown.id = u"n1"_s;
    shown.sentence = u"Line"_s;
    shown.hasSnapshot = true;
    shown.annotation = u"mine"_s;
    NoteDetailController detail({ m_notes.get(), {}, {}, {} }, shown);
    waitTask(detail.loadDetailTask());
    QVERIFY(detail.fetchFailed());
    // A failed fetch must not wipe what the page already shows.
    QCOMPARE(detail.annotation(), u"mine"_s);
    waitTask(detail.loadDetailTask()); // Retry
    QVERIFY(!detail.fetchFailed());
    QCOMPARE(detail.messages().size(), 1);
    // The snapshot's single entry has the role "user", which becomes the message's boolean `user`.
    QVERIFY(detail.messages().first().toMap().value(u"user"_s).toBool());
}

void TestNotesViews::saveFlowSteps()
{
    m_f.backend->on("GET", "/api/v1/podcast/notes",
        Reply::envelope(QJsonObject { { u"items"_s, QJsonArray { note(u"had"_s, 2000) } } }));
    m_f.backend->onSequence("POST", "/api/v1/podcast/notes",
        { Reply::envelope(QJsonObject { { u"note"_s, note(u"new"_s, 4000) } }), Reply::error(500, 500, u"no"_s) });
    QObject context;
    QStringList notices;
    // The optional has three meanings here: text is an annotation, an empty string saves without
    // one, and no value is a cancel.
    std::optional<QString> answer = u"a note"_s;
    bool signedIn = false;
    NoteSaveFlow::Hooks hooks;
    hooks.requireLogin = [&]() -> QCoro::Task<bool> { co_return signedIn; };
    hooks.askAnnotation = [&](QObject *, QString) -> QCoro::Task<std::optional<QString>> { co_return answer; };
    hooks.notify = [&](QObject *, const QString &m) { notices << m; };
    const auto save = [&](qint64 startMs) {
        ExplainSubject subject;
        subject.episodeId = u"e1"_s;
        subject.startMs = startMs;
        subject.sentence = u"Line"_s;
        return waitTask(NoteSaveFlow::saveSentence(m_notes.get(), &context, subject, hooks));
    };
    using O = NoteSaveFlow::Outcome;
    // Login is checked before anything else, so not even the list of saved notes is requested.
    QCOMPARE(save(4000), O::Skipped); // not signed in
    QCOMPARE(m_f.backend->requestCount(), size_t(0));
    signedIn = true;
    // The backend's list has a note of e1 at 2000 ms, so the flow stops before it asks for an
    // annotation.
    QCOMPARE(save(2000), O::AlreadySaved);
    answer.reset();
    QCOMPARE(save(4000), O::Cancelled);
    answer = QString();
    QCOMPARE(save(4000), O::Saved);
    QVERIFY(m_notes->isSentenceSaved(u"e1"_s, 4000));
    QCOMPARE(save(6000), O::Failed);
    // Skipped and Cancelled stay silent; the other three outcomes post one notice each.
    QCOMPARE(notices, QStringList({ u"notes.alreadySaved"_s, u"notes.saved"_s, u"notes.saveFailed"_s }));
    // The saved notes are fetched once and reused by the later saves.
    QCOMPARE(m_f.backend->requestCount("GET", "/api/v1/podcast/notes"), size_t(1));
}

QTEST_GUILESS_MAIN(TestNotesViews)
#include "tst_notes_views.moc"
