/*
 * Exercises EpisodeNotesSectionController and the NotesSection helpers, which list an episode's
 * notes and saved words together, against in-memory fakes. init() rebuilds the fakes and flags
 * before each test and data row, and make() wires them into the callbacks and pointers a
 * controller receives. The callbacks read the test's members when they are called, so a test can
 * change a flag after its controller exists. A test fills the fakes, calls start(), waits where
 * the episode id has to be looked up, then reads state() and entries(). What the controller sends
 * out lands in m_cards, m_notices and m_statusCalls.
 */
#include "features/episode_detail/episode_notes_section.h"
#include "support/task_wait.h"

#include <QSignalSpy>
#include <QTest>

using TestSupport::awaitTask;
using namespace Qt::StringLiterals;

namespace {

// The episode is fixed to "ep1", the id that init() puts into m_status, so these notes belong to
// the episode the controller resolves.
PodcastNote note(const QString &id, qint64 startMs)
{
    PodcastNote n;
    n.id = id;
    n.episodeId = u"ep1"_s;
    n.startMs = startMs;
    n.sentence = u"sentence "_s + id;
    return n;
}

// With the defaults a word carries guid "g1" and neither an episode id nor a show id, so its guid
// alone ties it to the episode. Pass std::nullopt as the guid to test a match by episode id, and
// as the time for an untimed word.
PodcastVocabItem word(const QString &id, std::optional<qint64> timeMs, std::optional<QString> guid = u"g1"_s,
    std::optional<QString> episodeId = {}, std::optional<QString> showId = {})
{
    PodcastVocabItem w;
    w.id = id;
    w.word = u"word-"_s + id;
    w.timestampMs = timeMs;
    w.rssGuid = std::move(guid);
    w.episodeId = std::move(episodeId);
    w.showId = std::move(showId);
    return w;
}

// The prefix keeps a note and a word with the same id apart, so one list comparison checks both
// kind and order.
QStringList ids(const QList<NotesSectionEntry> &entries)
{
    QStringList out;
    for (const NotesSectionEntry &e : entries)
        out << (std::holds_alternative<PodcastNote>(e) ? u"n:"_s + std::get<PodcastNote>(e).id
                                                       : u"w:"_s + std::get<PodcastVocabItem>(e).id);
    return out;
}

// Keeps notes by episode id in a plain map, which tests fill directly before start().
class FakeNotes : public EpisodeNotesSource {
public:
    QHash<QString, QList<PodcastNote>> notes;
    // Holds the requested ids in call order, repeats included; an empty list proves that no notes
    // were asked for.
    QStringList ensured;
    bool failDelete = false;
    void ensureEpisode(const QString &id) override { ensured << id; }
    QList<PodcastNote> episodeNotes(const QString &id) const override { return notes.value(id); }
    QCoro::Task<> deleteNote(PodcastNote n) override
    {
        // Thrown before the list is touched, so a failed delete leaves the note in place. The
        // exception is kept in the task and surfaces where the task is awaited.
        if (failDelete)
            throw std::runtime_error("down");
        auto &list = notes[n.episodeId];
        list.removeIf([&](const PodcastNote &x) { return x.id == n.id; });
        // Emitted after the removal, so a listener that reads episodeNotes() again sees the
        // shorter list.
        Q_EMIT notesChanged();
        co_return;
    }
};

// Loading progress is a set of plain fields that the tests flip by hand, and no signal goes out
// when they change.
class FakeWords : public SavedWordsSource {
public:
    QList<PodcastVocabItem> fresh, learning, mastered;
    bool isLoading = false;
    bool isLoaded = true;
    QString errorText;
    int loads = 0;
    QList<PodcastVocabItem> newItems() const override { return fresh; }
    QList<PodcastVocabItem> learningItems() const override { return learning; }
    QList<PodcastVocabItem> masteredItems() const override { return mastered; }
    bool loading() const override { return isLoading; }
    bool loaded() const override { return isLoaded; }
    QString error() const override { return errorText; }
    // Counts the call and leaves the flags alone, so the state after a load is whatever the test
    // sets next.
    void load() override { ++loads; }
};

} // namespace

class TestEpisodeNotesSection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // A fresh cache for each test: an id left over from an earlier one would make the lookup
        // unnecessary and upset the counts in m_statusCalls.
        m_ids = std::make_unique<EpisodeIdCache>();
        m_notes = std::make_unique<FakeNotes>();
        m_words = std::make_unique<FakeWords>();
        m_signedIn = true;
        m_vocabularyAvailable = true;
        m_cards.clear();
        m_statusCalls = 0;
        // Show, guid and episode id match the defaults of make(), note() and word(), so a lookup
        // succeeds unless a test changes this status.
        m_status = EpisodeTranscriptStatus {};
        m_status.showId = u"show1"_s;
        m_status.rssGuid = u"g1"_s;
        m_status.episodeId = u"ep1"_s;
        m_notices.clear();
    }

    // Notes by start, words by time: a word goes before a note only when it is earlier; at the
    // same time the note comes first; untimed words after every note.
    void merge_data()
    {
        // The numbers in "order" are positions in the row's own input lists, taken before any
        // sorting: w:1 is the second word given.
        QTest::addColumn<QList<qint64>>("notes");
        QTest::addColumn<QList<qint64>>("words"); // -1: no time
        QTest::addColumn<QStringList>("order");
        QTest::newRow("tie: note first")
            << QList<qint64> { 12'000 } << QList<qint64> { 12'000 } << QStringList { u"n:0"_s, u"w:0"_s };
        // 500 is before 1000, 3000 falls between the notes at 1000 and 5000, and 9000 follows
        // both, so words and notes alternate.
        QTest::newRow("interleaved") << QList<qint64> { 1000, 5000 } << QList<qint64> { 500, 3000, 9000 }
                                     << QStringList { u"w:0"_s, u"n:0"_s, u"w:1"_s, u"n:1"_s, u"w:2"_s };
        QTest::newRow("untimed last") << QList<qint64> { 1000, 90'000 } << QList<qint64> { 2000, -1 }
                                      << QStringList { u"n:0"_s, u"w:0"_s, u"n:1"_s, u"w:1"_s };
        // The words come in as 4, 2 and leave as 2, 4, because episodeWords() sorts by time.
        QTest::newRow("no notes") << QList<qint64> {} << QList<qint64> { 4, 2 }
                                  << QStringList { u"w:1"_s, u"w:0"_s };
        // The notes at 3 and 1 keep their given order: merge() does not sort notes, it relies on
        // the caller for that.
        QTest::newRow("no words") << QList<qint64> { 3, 1 } << QList<qint64> {}
                                  << QStringList { u"n:0"_s, u"n:1"_s };
    }
    void merge()
    {
        QFETCH(QList<qint64>, notes);
        QFETCH(QList<qint64>, words);
        QFETCH(QStringList, order);
        QList<PodcastNote> n;
        for (int i = 0; i < notes.size(); ++i)
            n << note(QString::number(i), notes[i]);
        QList<PodcastVocabItem> w;
        // A negative number becomes "no time"; 0 would still be a real position.
        for (int i = 0; i < words.size(); ++i)
            w << word(QString::number(i), words[i] < 0 ? std::nullopt : std::optional(words[i]));
        // The inputs arrive sorted (notes by the note controller, words by episodeWords).
        QCOMPARE(ids(NotesSection::merge(n, NotesSection::episodeWords(w, u"show1"_s, u"g1"_s, {}))), order);
    }

    // Which saved words belong to the episode: its guid (within its show), or its backend id
    // once known.
    void episodeWords()
    {
        // The words that must be left out have time 1, so one let in by mistake would show up at
        // the front of the result.
        const QList<PodcastVocabItem> all { word(u"guid"_s, 3), word(u"other"_s, 1, u"g2"_s),
            word(u"byId"_s, 2, std::nullopt, u"ep1"_s), word(u"otherShow"_s, 1, u"g1"_s, {}, u"show2"_s),
            word(u"sameShow"_s, 4, u"g1"_s, {}, u"show1"_s) };
        auto names = [](const QList<PodcastVocabItem> &list) {
            QStringList out;
            for (const auto &w : list)
                out << w.id;
            return out;
        };
        // A word without a show id passes on its guid alone, while "otherShow" fails despite the
        // same guid. "byId" has no guid, so it cannot match before the episode id is known.
        QCOMPARE(names(NotesSection::episodeWords(all, u"show1"_s, u"g1"_s, std::nullopt)),
            (QStringList { u"guid"_s, u"sameShow"_s }));
        // With the id known "byId" joins, and its time 2 puts it before "guid" at 3 and "sameShow"
        // at 4.
        QCOMPARE(names(NotesSection::episodeWords(all, u"show1"_s, u"g1"_s, u"ep1"_s)),
            (QStringList { u"byId"_s, u"guid"_s, u"sameShow"_s }));
    }

    // The id is asked once per process; a second section of the episode reads the cache. A
    // guest gets the login guide, and the id still resolves.
    void episodeIdCached_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("guest") << false;
    }
    void episodeIdCached()
    {
        QFETCH(bool, signedIn);
        m_signedIn = signedIn;
        auto first = make();
        first->start();
        // The lookup may finish after start() returns, so this check is repeated while events run.
        QTRY_COMPARE(first->episodeId(), std::optional<QString>(u"ep1"_s));
        QCOMPARE(m_statusCalls, 1);
        // A guest's episode id resolves too, but notes are requested for a signed-in user alone.
        QCOMPARE(m_notes->ensured, signedIn ? QStringList { u"ep1"_s } : QStringList());
        QCOMPARE(first->state(),
            signedIn ? int(EpisodeNotesSectionController::EmptyState)
                     : int(EpisodeNotesSectionController::LoginGuide));
        auto second = make();
        second->start();
        // A plain compare, unlike the one for the first section: a cached id must be there as soon
        // as start() returns.
        QCOMPARE(second->episodeId(), std::optional<QString>(u"ep1"_s));
        QCOMPARE(m_statusCalls, 1);
        // The same guid in another show is another episode.
        auto otherShow = make(u"show2"_s);
        otherShow->start();
        QTRY_COMPARE(m_statusCalls, 2);
    }

    // No id in the status and no segment after "transcripts": nothing cached, no notes asked,
    // the guid's words still listed.
    void unresolvedId()
    {
        // Show id and guid stay set, so the lookup still gets a status back, just one that names
        // no episode.
        m_status.episodeId.reset();
        m_status.transcriptUrl = u"https://cdn.example/transcripts/"_s;
        m_words->fresh = { word(u"w"_s, 10) };
        auto c = make();
        // Awaiting the lookup first means the checks below see its final result and not a moment
        // when it is still pending.
        QVERIFY(awaitTask(c->resolveEpisodeId()).done);
        c->start();
        QVERIFY(!c->episodeId());
        QVERIFY(m_notes->ensured.isEmpty());
        QCOMPARE(ids(c->entries()), QStringList { u"w:w"_s });
        QVERIFY(!m_ids->find(u"show1"_s, u"g1"_s));
    }

    // What shows, first match wins.
    void states()
    {
        // No callback or pointer is set here, so the controller must cope with every service being
        // absent. It shows the empty state, not the login guide.
        NotesSectionServices noAuth;
        EpisodeNotesSectionController bare(noAuth, u"show1"_s, u"g1"_s);
        bare.start();
        QCOMPARE(bare.state(), int(EpisodeNotesSectionController::EmptyState));

        m_vocabularyAvailable = false;
        auto unavailable = make();
        unavailable->start();
        QCOMPARE(unavailable->state(), int(EpisodeNotesSectionController::EmptyState));

        m_vocabularyAvailable = true;
        m_words->isLoaded = false;
        m_words->isLoading = true;
        auto c = make();
        c->start();
        QCOMPARE(m_words->loads, 1); // never loaded: the section starts a load
        QCOMPARE(c->state(), int(EpisodeNotesSectionController::Loading));
        // The fake sends no signal for these changes, so the next check passes because state()
        // consults the source when called.
        m_words->isLoading = false;
        m_words->isLoaded = true;
        m_words->errorText = u"offline"_s;
        QCOMPARE(c->state(), int(EpisodeNotesSectionController::Error));
        QCOMPARE(c->errorText(), u"offline"_s);
        c->retry();
        QCOMPARE(m_words->loads, 2);
        m_words->mastered = { word(u"m"_s, 5) };
        QCOMPARE(c->state(), int(EpisodeNotesSectionController::List)); // something to show beats the error
        QCOMPARE(c->entryRows().size(), 1);

        // The saved word "m" is still there, so this shows that being signed out outranks having
        // entries.
        m_signedIn = false;
        c->refresh();
        QCOMPARE(c->state(), int(EpisodeNotesSectionController::LoginGuide));
    }

    // Without the vocabulary feature the section still shows the episode's notes.
    void notesWithoutVocabulary()
    {
        m_vocabularyAvailable = false;
        m_notes->notes[u"ep1"_s] = { note(u"a"_s, 1000) };
        auto c = make();
        c->start();
        QTRY_COMPARE(c->state(), int(EpisodeNotesSectionController::List));
        QCOMPARE(ids(c->entries()), QStringList { u"n:a"_s });
        // The note comes back wrapped in a QVariant; an unknown id gives an invalid one.
        QCOMPARE(c->noteById(u"a"_s).value<PodcastNote>().startMs, 1000);
        QVERIFY(!c->noteById(u"zz"_s).isValid());
        m_vocabularyAvailable = true;
    }

    void deleteFailureKeepsNote()
    {
        m_notes->notes[u"ep1"_s] = { note(u"a"_s, 1000), note(u"b"_s, 2000) };
        auto c = make();
        c->start();
        // Notes are looked up by episode id, so the list is complete once the id is known.
        QTRY_VERIFY(c->episodeId());
        QCOMPARE(ids(c->entries()), (QStringList { u"n:a"_s, u"n:b"_s }));
        m_notes->failDelete = true;
        QVERIFY(awaitTask(c->deleteNoteTask(u"a"_s)).done);
        QCOMPARE(m_notices, QStringList { u"notes.deleteFailed"_s });
        QCOMPARE(c->entries().size(), 2);
        m_notes->failDelete = false;
        // Created after the failed attempt, so it counts signals from the successful delete alone.
        QSignalSpy changed(c.get(), &EpisodeNotesSectionController::changed);
        QVERIFY(awaitTask(c->deleteNoteTask(u"a"_s)).done);
        QCOMPARE(ids(c->entries()), QStringList { u"n:b"_s });
        QVERIFY(!changed.isEmpty());
    }

    // A saved word's card: its episode id and its sentence (the word itself without one).
    void openWord()
    {
        // This word has no time, no episode id and no sentence, so each falls back: the time to 0,
        // the episode to the resolved "ep1", the sentence to the word itself. The card reads
        // "word-w|ep1|word-w|0".
        m_words->fresh = { word(u"w"_s, std::nullopt) };
        auto c = make();
        c->start();
        QTRY_VERIFY(c->episodeId());
        c->openEntry(u"w"_s, QPointF(10, 20));
        QCOMPARE(m_cards, QStringList { u"word-w|ep1|word-w|0"_s });
    }

private:
    // The controller gets raw pointers to the fakes and callbacks that capture this. Tests keep it
    // in a local variable, so it is gone before the next init() replaces the fakes.
    std::unique_ptr<EpisodeNotesSectionController> make(const QString &showId = u"show1"_s)
    {
        NotesSectionServices s;
        s.signedIn = [this] { return m_signedIn; };
        s.notes = m_notes.get();
        // A null source stands for a missing vocabulary feature.
        s.ensureVocabulary
            = [this]() -> SavedWordsSource * { return m_vocabularyAvailable ? m_words.get() : nullptr; };
        // Counts every call, even one with an empty list. A request for "show1" gets m_status as
        // it is; one for "show2" gets a copy with that show and the id "ep-other", under the same
        // guid.
        s.fetchStatuses = [this](QList<TranscriptRef> refs) -> QCoro::Task<QList<EpisodeTranscriptStatus>> {
            ++m_statusCalls;
            QList<EpisodeTranscriptStatus> out;
            if (!refs.isEmpty() && refs.first().showId == m_status.showId)
                out << m_status;
            else if (!refs.isEmpty()) {
                EpisodeTranscriptStatus other = m_status;
                other.showId = refs.first().showId;
                other.episodeId = u"ep-other"_s;
                out << other;
            }
            co_return out;
        };
        s.ids = m_ids.get();
        s.notify = [this](const QString &m) { m_notices << m; };
        // The click position is not recorded, so card comparisons do not depend on it.
        s.openDictionary
            = [this](const QString &w, const QString &episodeId, const QString &sentence, qint64 t, QPointF) {
                  m_cards << QStringList { w, episodeId, sentence, QString::number(t) }.join(u'|');
              };
        return std::make_unique<EpisodeNotesSectionController>(s, showId, u"g1"_s);
    }

    // Shared by all controllers of one test, which is how a second section finds the id that the
    // first one resolved.
    std::unique_ptr<EpisodeIdCache> m_ids;
    std::unique_ptr<FakeNotes> m_notes;
    std::unique_ptr<FakeWords> m_words;
    bool m_signedIn = true;
    bool m_vocabularyAvailable = true;
    int m_statusCalls = 0;
    EpisodeTranscriptStatus m_status;
    QStringList m_notices;
    QStringList m_cards;
};

// Runs on QCoreApplication, which gives the waiting macros an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestEpisodeNotesSection)
#include "tst_episode_notes_section.moc"
