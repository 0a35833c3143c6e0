/*
 * Drives a NoteController and its PodcastNoteApi against a fake backend, and checks the paged
 * notes list, the notes held per episode, and the writes that touch both. A test first scripts the
 * backend's answers, then runs the controller's tasks and compares the resulting lists and flags
 * with the requests the backend recorded. waitTask runs a task to its end, while startTask leaves
 * it in flight so that other calls can overlap it. The fixture, API and controller are built anew
 * before each test and taken down in reverse, so no cursor, list or request count carries over.
 */
#include "features/notes/note_controller.h"
#include "services/api/api_test_fixture.h"
#include "signed_in_auth.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <atomic>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using TestSupport::startTask;
using TestSupport::waitTask;

namespace {
// Notes built from an id alone share episode e1 and start 1000. A test that depends on order or on
// isSentenceSaved passes its own start. An empty session makes a plain note, a filled one makes
// the note of an explanation.
QJsonObject note(
    const QString &id, const QString &episode = u"e1"_s, qint64 startMs = 1000, const QString &session = {})
{
    return QJsonObject { { u"id"_s, id }, { u"episode_id"_s, episode }, { u"start_ms"_s, double(startMs) },
        { u"sentence"_s, QString(u"Line "_s + id) }, { u"session_id"_s, session } };
}

// An empty cursor leaves next_cursor out of the answer altogether, which is how a test marks the
// last page.
Reply page(const QList<QJsonObject> &notes, const QString &cursor = {})
{
    QJsonArray items;
    for (const QJsonObject &n : notes)
        items.append(n);
    QJsonObject data { { u"items"_s, items } };
    if (!cursor.isEmpty())
        data.insert(u"next_cursor"_s, cursor);
    return Reply::envelope(data);
}

// The create answer nests the note under "note", unlike a page, which lists notes under "items".
Reply created(const QJsonObject &n)
{
    return Reply::envelope(QJsonObject { { u"note"_s, n } });
}

// Comparing ids checks membership, order and duplicates at once.
QStringList ids(const QList<PodcastNote> &notes)
{
    QStringList out;
    for (const PodcastNote &n : notes)
        out << n.id;
    return out;
}

// The number sets both id and start: range(45, 10) gives n45 to n54, starting at 45000 to 54000
// ms.
QList<QJsonObject> range(int from, int count, const QString &prefix = u"n"_s)
{
    QList<QJsonObject> out;
    for (int i = from; i < from + count; ++i)
        out << note(prefix + QString::number(i), u"e1"_s, i * 1000);
    return out;
}
} // namespace

class TestNoteController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void pagesAndDeduplicates();
    void failedLoadsKeepWhatIsShown();
    void repeatedCursorEndsTheListing_data();
    void repeatedCursorEndsTheListing();
    void ensureEpisodeIsShared();
    void ensureEpisodeRetriesAfterFailure();
    void savedLinesAreHashedPlainNotes();
    void createAnswersWithoutANoteFail_data();
    void createAnswersWithoutANoteFail();
    void upsertIntoUnloadedEpisodeFetchesTheRest();
    void upsertBeforeFirstPageAndInPlace();
    void deleteRemovesOnlyAfterSuccess();
    void clearsOnUserChangeOnly();
    void staleAnswersAreDropped();
    void writesDuringAPageLoadSurvive();

private:
    // The API borrows the fixture's client and the controller borrows the API, both as raw
    // pointers, so the declaration order also destroys them safely: controller, API, fixture.
    ApiTest::Fixture m_f;
    std::unique_ptr<PodcastNoteApi> m_api;
    std::unique_ptr<NoteController> m_notes;
    // Returns size_t, so the expected values are written as size_t(n): QCOMPARE wants both sides
    // of one type.
    size_t count(const char *method, const char *path) const
    {
        return m_f.backend->requestCount(method, path);
    }
};

void TestNoteController::init()
{
    QVERIFY(m_f.start());
    m_api = std::make_unique<PodcastNoteApi>(m_f.client.get());
    m_notes = std::make_unique<NoteController>(m_api.get());
}

void TestNoteController::cleanup()
{
    // The borrower goes first: the controller before the API it points to, and the API before the
    // client's fixture stops.
    m_notes.reset();
    m_api.reset();
    m_f.stop();
}

void TestNoteController::pagesAndDeduplicates()
{
    // The second page overlaps the first by five notes, as happens when a list shifts between two
    // requests. The third is empty and has no cursor.
    m_f.backend->onSequence("GET", "/api/v1/podcast/notes",
        { page(range(0, 50), u"c1"_s), page(range(45, 10), u"c2"_s), page({}, {}) });
    QSignalSpy changed(m_notes.get(), &NoteController::notesChanged);
    waitTask(m_notes->load());
    QCOMPARE(m_notes->notes().size(), 50);
    QVERIFY(m_notes->loaded());
    QVERIFY(m_notes->hasMore());
    QCOMPARE(m_f.last().param("limit"), std::string("50"));
    // The first page must be asked for without a cursor parameter, not with an empty one.
    QVERIFY(!m_f.last().params.count("cursor"));

    waitTask(m_notes->loadMore()); // n45..n49 again: only n50..n54 are new
    // 50 held plus 10 received minus 5 repeats makes 55. The repeats are skipped where they come,
    // so n50 directly follows n49 at index 50.
    QCOMPARE(m_notes->notes().size(), 55);
    QCOMPARE(m_notes->notes()[50].id, u"n50"_s);
    QCOMPARE(m_f.last().param("cursor"), std::string("c1"));

    // Drops the signals of the first two pages, so the count of one belongs to the empty page
    // alone.
    changed.clear();
    waitTask(m_notes->loadMore()); // an empty last page still tells the list
    QCOMPARE(changed.count(), 1);
    QVERIFY(!m_notes->hasMore());
    // With no cursor left, loadMore ends without a request, so the total stays at three.
    waitTask(m_notes->loadMore());
    QCOMPARE(count("GET", "/api/v1/podcast/notes"), size_t(3));
}

void TestNoteController::repeatedCursorEndsTheListing_data()
{
    QTest::addColumn<QStringList>("cursors"); // the next cursor of each page after the first
    QTest::addColumn<int>("pagesAfterFirst");
    // The first page gives c1 and the request for c1 answers c1 again, so the listing ends after
    // one more page.
    QTest::newRow("the same cursor again") << QStringList { u"c1"_s } << 1;
    // c1 leads to c2, and c2 leads back to c1, which was already followed: two more pages.
    // Comparing with just the previous cursor would miss this cycle.
    QTest::newRow("a cycle of two") << QStringList { u"c2"_s, u"c1"_s } << 2;
}

void TestNoteController::repeatedCursorEndsTheListing()
{
    QFETCH(QStringList, cursors);
    QFETCH(int, pagesAfterFirst);
    // The first page names n1 twice; every later page repeats n1..n3 and gives the next cursor
    // of the cycle, for ever.
    std::atomic<int> served { 0 };
    m_f.backend->on("GET", "/api/v1/podcast/notes", [&](const FakeBackend::Request &r) {
        // The first page takes n = 0, so the page after it has n = 1 and reads cursors[0]. The
        // modulo then repeats the cycle.
        const int n = served++;
        if (r.param("cursor").empty())
            return page({ note(u"n1"_s), note(u"n1"_s), note(u"n2"_s) }, u"c1"_s);
        return page(range(1, 3), cursors.at((n - 1) % cursors.size()));
    });
    waitTask(m_notes->load());
    QCOMPARE(ids(m_notes->notes()), (QStringList { u"n1"_s, u"n2"_s }));
    // The bound of ten turns an endless listing into a failed check below instead of a hanging
    // test.
    for (int i = 0; i < 10 && m_notes->hasMore(); ++i)
        waitTask(m_notes->loadMore());
    QVERIFY(!m_notes->hasMore());
    QCOMPARE(served.load(), 1 + pagesAfterFirst);
    QCOMPARE(ids(m_notes->notes()), (QStringList { u"n1"_s, u"n2"_s, u"n3"_s }));
    // A fresh load starts a new listing, whose cursors may be followed again.
    waitTask(m_notes->load());
    QVERIFY(m_notes->hasMore());
}

void TestNoteController::failedLoadsKeepWhatIsShown()
{
    // Answers are used up in request order: first page, failed loadMore, failed refresh, good
    // refresh.
    m_f.backend->onSequence("GET", "/api/v1/podcast/notes",
        { page(range(0, 2), u"c1"_s), Reply::error(500, 500, u"down"_s), Reply::error(500, 500, u"down"_s),
            page(range(2, 1)) });
    waitTask(m_notes->load());
    waitTask(m_notes->loadMore()); // a failed page: cursor and list stay, no error shown
    QCOMPARE(m_notes->cursor(), u"c1"_s);
    QVERIFY(!m_notes->error());
    waitTask(m_notes->load()); // a failed refresh keeps the list and records the error
    QCOMPARE(m_notes->notes().size(), 2);
    QVERIFY(m_notes->error());
    QVERIFY(m_notes->loaded());
    // A successful refresh replaces the list instead of merging into it, so n0 and n1 go, and it
    // clears the recorded error.
    waitTask(m_notes->load());
    QCOMPARE(ids(m_notes->notes()), QStringList { u"n2"_s });
    QVERIFY(!m_notes->error());
}

void TestNoteController::ensureEpisodeIsShared()
{
    // The delay keeps the first load in flight while the second call joins it.
    m_f.backend->on("GET", "/api/v1/podcast/notes", page({ note(u"a"_s) }).withDelay(150));
    // An empty episode id ends at once and sends nothing.
    waitTask(m_notes->ensureEpisode(QString()));
    QCOMPARE(m_f.backend->requestCount(), size_t(0));

    auto first = startTask(m_notes->ensureEpisode(u"e1"_s));
    auto second = startTask(m_notes->ensureEpisode(u"e1"_s));
    QVERIFY(!first->done && !second->done);
    QVERIFY(!m_notes->episodeLoaded(u"e1"_s));
    QTRY_VERIFY(first->done && second->done);
    // Both callers finished on the answer to one request.
    QCOMPARE(count("GET", "/api/v1/podcast/notes"), size_t(1));
    QCOMPARE(m_f.last().param("episode_id"), std::string("e1"));
    QCOMPARE(ids(m_notes->episodeNotes(u"e1"_s)), QStringList { u"a"_s });

    waitTask(m_notes->ensureEpisode(u"e1"_s)); // loaded: nothing is sent
    QCOMPARE(count("GET", "/api/v1/podcast/notes"), size_t(1));
}

void TestNoteController::ensureEpisodeRetriesAfterFailure()
{
    // A failed load must leave the episode unloaded and must not be remembered as running, or the
    // second call would send nothing and the count would stay at one.
    m_f.backend->onSequence(
        "GET", "/api/v1/podcast/notes", { Reply::error(503, 503, u"busy"_s), page({ note(u"a"_s) }) });
    waitTask(m_notes->ensureEpisode(u"e1"_s));
    QVERIFY(!m_notes->episodeLoaded(u"e1"_s));
    waitTask(m_notes->ensureEpisode(u"e1"_s));
    QVERIFY(m_notes->episodeLoaded(u"e1"_s));
    QCOMPARE(count("GET", "/api/v1/podcast/notes"), size_t(2));
}

void TestNoteController::savedLinesAreHashedPlainNotes()
{
    // x belongs to session s1 and p is plain, so of the two starts just 3000 counts as a saved
    // sentence.
    m_f.backend->on("GET", "/api/v1/podcast/notes",
        page({ note(u"x"_s, u"e1"_s, 2000, u"s1"_s), note(u"p"_s, u"e1"_s, 3000) }));
    m_f.backend->on("POST", "/api/v1/podcast/notes", created(note(u"new"_s, u"e1"_s, 2000)));
    QVERIFY(!m_notes->isSentenceSaved(u"e1"_s, 3000)); // not loaded
    waitTask(m_notes->ensureEpisode(u"e1"_s));
    QVERIFY(m_notes->isSentenceSaved(u"e1"_s, 3000));
    QVERIFY(!m_notes->isSentenceSaved(u"e1"_s, 2000)); // only an explanation's note
    QVERIFY(!m_notes->isSentenceSaved(u"e2"_s, 3000));
    const auto result = waitTask(m_notes->saveSentence(u"mine"_s, u"e1"_s, u"Line"_s, 2000));
    // The returned note comes from the backend's answer, which is where the id "new" is set.
    QCOMPARE(result.note.id, u"new"_s);
    QVERIFY(m_notes->isSentenceSaved(u"e1"_s, 2000));
    // The last request is the POST because e1 is already loaded. Saving into an unloaded episode
    // would also send a GET.
    const QJsonObject body = m_f.last().json();
    QCOMPARE(body.value(u"annotation"_s).toString(), u"mine"_s);
    // A plain save leaves the explanation fields out of the body instead of sending them empty.
    QVERIFY(!body.contains(u"target_type"_s));
    QVERIFY(!body.contains(u"session_id"_s));
}

void TestNoteController::createAnswersWithoutANoteFail_data()
{
    QTest::addColumn<QString>("data");
    QTest::newRow("no note") << R"({"existed":false})";
    QTest::newRow("note not an object") << R"({"note":"n1"})";
    QTest::newRow("empty id") << R"({"note":{"id":"","episode_id":"e1","start_ms":1000}})";
}

void TestNoteController::createAnswersWithoutANoteFail()
{
    QFETCH(QString, data);
    m_f.backend->on("GET", "/api/v1/podcast/notes", page({}));
    m_f.backend->on(
        "POST", "/api/v1/podcast/notes", Reply::envelope(QJsonDocument::fromJson(data.toUtf8()).object()));
    // Both the list and the episode are loaded first, so a note wrongly taken from the bad answer
    // would show up in one of them.
    waitTask(m_notes->load());
    waitTask(m_notes->ensureEpisode(u"e1"_s));
    QVERIFY(ApiTest::errorOf(m_notes->saveSentence({}, u"e1"_s, u"Line"_s, 1000)));
    QVERIFY(m_notes->notes().isEmpty());
    QVERIFY(m_notes->episodeNotes(u"e1"_s).isEmpty());
    QVERIFY(!m_notes->isSentenceSaved(u"e1"_s, 1000));
    // Nothing is asked for under an empty id.
    m_f.backend->clearRequests();
    PodcastNote blank;
    QVERIFY(ApiTest::errorOf(m_notes->remove(blank)));
    QVERIFY(ApiTest::errorOf(m_notes->updateAnnotation(blank, u"a"_s)));
    QVERIFY(ApiTest::errorOf(m_notes->detail(QString())));
    QCOMPARE(m_f.backend->requestCount(), size_t(0));
}

void TestNoteController::upsertIntoUnloadedEpisodeFetchesTheRest()
{
    // The delay holds the load that the save starts, so the checks for a half-known episode run
    // before its answer.
    m_f.backend->on("GET", "/api/v1/podcast/notes", page({ note(u"old"_s, u"e1"_s, 5000) }).withDelay(150));
    m_f.backend->on("POST", "/api/v1/podcast/notes", created(note(u"s"_s, u"e1"_s, 1000, u"sess"_s)));
    NoteController::SessionNote s;
    s.episodeId = u"e1"_s;
    s.startMs = 1000;
    s.sessionId = u"sess"_s;
    s.target = ExplainTarget::Word;
    s.targetText = u"coffee"_s;
    s.snapshot = { { u"user"_s, u"why?"_s } };
    waitTask(m_notes->saveSession(s));
    // Picked by method, since the save also starts a GET that may be the last request.
    const QJsonObject body = m_f.backend->requests("POST", "/api/v1/podcast/notes").back().json();
    QCOMPARE(body.value(u"target_type"_s).toString(), u"word"_s);
    QCOMPARE(body.value(u"snapshot"_s).toArray().size(), 1);
    // One saved note does not make the episode loaded; the rest is on its way.
    QVERIFY(!m_notes->episodeLoaded(u"e1"_s));
    QCOMPARE(ids(m_notes->episodeNotes(u"e1"_s)), QStringList { u"s"_s });
    waitTask(m_notes->ensureEpisode(u"e1"_s)); // shares the running load
    QCOMPARE(count("GET", "/api/v1/podcast/notes"), size_t(1));
    QVERIFY(m_notes->episodeLoaded(u"e1"_s));
    // The load merges with the note saved meanwhile and orders by start: s at 1000 comes before
    // old at 5000.
    QCOMPARE(ids(m_notes->episodeNotes(u"e1"_s)), QStringList({ u"s"_s, u"old"_s }));
    QVERIFY(m_notes->isSentenceSaved(u"e1"_s, 5000));
}

void TestNoteController::upsertBeforeFirstPageAndInPlace()
{
    // The first answer goes to ensureEpisode, the second to the later list load.
    m_f.backend->onSequence("GET", "/api/v1/podcast/notes",
        { page({ note(u"a"_s, u"e1"_s, 1000), note(u"b"_s, u"e1"_s, 3000) }),
            page({ note(u"a"_s), note(u"b"_s) }) });
    m_f.backend->onSequence("POST", "/api/v1/podcast/notes",
        { created(note(u"early"_s, u"e1"_s, 2000)), created(note(u"b"_s, u"e1"_s, 3000)) });
    // The answer carries no note, so the edited text shown below has to come from the call's own
    // argument.
    m_f.backend->onPrefix("PATCH", "/api/v1/podcast/notes/", Reply::envelope(QJsonObject()));
    waitTask(m_notes->ensureEpisode(u"e1"_s));
    waitTask(m_notes->saveSentence({}, u"e1"_s, u"x"_s, 2000)); // no first page yet
    // A note saved before the first page stays out of the list, while the loaded episode takes it
    // at its place by start: 1000, 2000, 3000.
    QVERIFY(m_notes->notes().isEmpty());
    QCOMPARE(ids(m_notes->episodeNotes(u"e1"_s)), QStringList({ u"a"_s, u"early"_s, u"b"_s }));

    waitTask(m_notes->load());
    waitTask(m_notes->updateAnnotation(m_notes->notes()[1], u"edited"_s));
    QCOMPARE(m_f.last().method, std::string("PATCH"));
    QCOMPARE(ids(m_notes->notes()), QStringList({ u"a"_s, u"b"_s }));
    QCOMPARE(m_notes->notes()[1].annotation, u"edited"_s);
    // The same note is held twice, at index 1 of the list and index 2 of the episode, and one edit
    // must reach both.
    QCOMPARE(m_notes->episodeNotes(u"e1"_s)[2].annotation, u"edited"_s);
    // An answer with a known id replaces that note where it stands.
    waitTask(m_notes->saveSentence({}, u"e1"_s, u"x"_s, 3000));
    QCOMPARE(ids(m_notes->notes()), QStringList({ u"a"_s, u"b"_s }));
    QCOMPARE(ids(m_notes->episodeNotes(u"e1"_s)), QStringList({ u"a"_s, u"early"_s, u"b"_s }));
}

void TestNoteController::deleteRemovesOnlyAfterSuccess()
{
    m_f.backend->on("GET", "/api/v1/podcast/notes", page({ note(u"a"_s), note(u"b"_s, u"e1"_s, 2000) }));
    // The first delete is refused and the second succeeds, so the same note shows both outcomes.
    m_f.backend->onSequence("DELETE", "/api/v1/podcast/notes/a",
        { Reply::error(500, 500, u"no"_s), Reply::envelope(QJsonObject()) });
    waitTask(m_notes->load());
    waitTask(m_notes->ensureEpisode(u"e1"_s));
    // A copy, because the removal below changes the list it was read from.
    const PodcastNote a = m_notes->notes()[0];
    const auto refused = ApiTest::errorOf(m_notes->remove(a));
    QVERIFY(refused);
    QCOMPARE(refused->statusCode(), 500);
    QCOMPARE(m_notes->notes().size(), 2);
    QCOMPARE(m_notes->episodeNotes(u"e1"_s).size(), 2);
    QVERIFY(m_notes->isSentenceSaved(u"e1"_s, 1000));
    waitTask(m_notes->remove(a));
    QCOMPARE(ids(m_notes->notes()), QStringList { u"b"_s });
    QCOMPARE(ids(m_notes->episodeNotes(u"e1"_s)), QStringList { u"b"_s });
    // The removed note was the one plain note at 1000, so the sentence counts as unsaved again.
    QVERIFY(!m_notes->isSentenceSaved(u"e1"_s, 1000));
}

void TestNoteController::clearsOnUserChangeOnly()
{
    SignedInAuth auth(u"u1"_s);
    m_notes->watchSession(&auth.controller);
    m_f.backend->on("GET", "/api/v1/podcast/notes", page({ note(u"a"_s) }, u"c"_s));
    waitTask(m_notes->load());
    waitTask(m_notes->ensureEpisode(u"e1"_s));
    // The spy starts after the loads, so it counts the sign-in changes that follow.
    QSignalSpy cleared(m_notes.get(), &NoteController::cleared);
    auth.signIn(u"u1"_s); // a token refresh of the same user
    QCOMPARE(cleared.count(), 0);
    QCOMPARE(m_notes->notes().size(), 1);

    auth.signIn(u"u2"_s);
    QCOMPARE(cleared.count(), 1);
    QVERIFY(m_notes->notes().isEmpty());
    QVERIFY(!m_notes->loaded());
    // The old page had cursor "c". Keeping it would let the new user page through the old user's
    // listing.
    QVERIFY(!m_notes->hasMore());
    QVERIFY(!m_notes->episodeLoaded(u"e1"_s));

    // Fills the list again, so signing out has something to clear.
    waitTask(m_notes->load());
    auth.signOut();
    QCOMPARE(cleared.count(), 2);
    QVERIFY(m_notes->notes().isEmpty());
}

void TestNoteController::staleAnswersAreDropped()
{
    SignedInAuth auth(u"u1"_s);
    m_notes->watchSession(&auth.controller);
    // The GET answers go out in order of arrival: the old list, the old episode, then the new
    // user's list.
    m_f.backend->onSequence("GET", "/api/v1/podcast/notes",
        { page({ note(u"old-user"_s) }, u"c"_s).withDelay(500), page({ note(u"old-ep"_s) }).withDelay(500),
            page({ note(u"new-user"_s) }) });
    m_f.backend->on("POST", "/api/v1/podcast/notes", created(note(u"old-save"_s)).withDelay(500));
    auto list = startTask(m_notes->load());
    auto episode = startTask(m_notes->ensureEpisode(u"e1"_s));
    auto save = startTask(m_notes->saveSentence({}, u"e1"_s, u"x"_s, 1000));
    // All three requests must have arrived before the user changes. Otherwise the new user's load
    // could take an answer meant for an old one.
    QTRY_COMPARE(m_f.backend->requestCount(), size_t(3));
    auth.signIn(u"u2"_s);
    // The cleared load lets its waiters go before its answer comes.
    QTRY_VERIFY_WITH_TIMEOUT(episode->done, 200);
    QVERIFY(!list->done);
    // The new user's first page does not wait for the old one.
    waitTask(m_notes->load());
    // Waits for the late answers, so the checks below run after they had their chance to change
    // something.
    QTRY_VERIFY(list->done && save->done);
    QCOMPARE(ids(m_notes->notes()), QStringList { u"new-user"_s });
    // The old page's cursor "c" would make this true if the late answer were taken.
    QVERIFY(!m_notes->hasMore());
    QVERIFY(!m_notes->loading());
    QVERIFY(!m_notes->episodeLoaded(u"e1"_s));
    QVERIFY(m_notes->episodeNotes(u"e1"_s).isEmpty());
}

void TestNoteController::writesDuringAPageLoadSurvive()
{
    // The page answers as if read before both writes: it still lists "gone" and lacks "new".
    m_f.backend->on("GET", "/api/v1/podcast/notes", page({ note(u"a"_s), note(u"gone"_s) }).withDelay(200));
    m_f.backend->on("POST", "/api/v1/podcast/notes", created(note(u"new"_s, u"e2"_s)));
    m_f.backend->on("DELETE", "/api/v1/podcast/notes/gone", Reply::envelope(QJsonObject()));
    // Built by hand, since the list that would supply it is still loading.
    PodcastNote gone;
    gone.id = u"gone"_s;
    gone.episodeId = u"e1"_s;
    auto list = startTask(m_notes->load());
    waitTask(m_notes->saveSentence({}, u"e2"_s, u"x"_s, 1000));
    waitTask(m_notes->remove(gone));
    QTRY_VERIFY(list->done);
    // Both writes are applied over the late page: "gone" is left out and "new" goes to the front.
    QCOMPARE(ids(m_notes->notes()), QStringList({ u"new"_s, u"a"_s }));
}

// Runs on a core application without a display. The moc include below is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestNoteController)
#include "tst_note_controller.moc"
