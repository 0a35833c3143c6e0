/*
 * Runs CorrectionReviewController against a Backend made of lambdas, so no server or window is
 * needed. Tests fill the Backend's lists, hand services() to the controller and read back its
 * groups, cards, notices and error keys. The lambdas write into the Backend they came from, so it
 * is declared before the controller and outlives it. Answers come through coroutines and timers: a
 * test either waits on the task from load() or polls with the QTRY macros while events run.
 */
#include "features/corrections/correction_review_controller.h"
#include "services/api/api_exception.h"
#include "task_wait.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>
#include <map>

using namespace Qt::StringLiterals;
using Piece = CorrectionReviewController::Piece;

namespace {
// Builds a group whose results can be worked out by hand. The context holds "there" twice, so the
// corrected text must hold "their" twice, and 3,725,000 ms is 62 minutes and 5 seconds, shown as
// 62:05. Without audio the URL is a null string, the case in which jump() gives a notice.
SubtitleCorrectionGroup group(const QString &id, SubtitleCorrectionStatus status, bool withAudio = true)
{
    SubtitleCorrectionGroup g;
    g.id = id;
    g.status = status;
    g.lang = u"origin"_s;
    g.k = u"there"_s;
    g.v = u"their"_s;
    g.count = 3;
    g.startMs = 3'725'000;
    g.contextText = u"over there and there"_s;
    g.showTitle = u"Show"_s;
    g.rssGuidOrigin = u"guid-" + id;
    SubtitleCorrectionEpisode e;
    e.showId = u"s1"_s;
    e.rssGuid = u"g-"_s + id;
    e.title = u"Episode "_s + id;
    e.audioUrl = withAudio ? u"http://127.0.0.1/a.mp3"_s : QString();
    g.episode = e;
    return g;
}

// A backend whose answers the test releases by hand.
struct Backend {
    std::map<int, QList<SubtitleCorrectionGroup>> lists;
    std::map<int, int> delays; // status -> ms before answering
    std::optional<int> failStatus; // HTTP status of a failing list
    std::optional<int> reviewFail;
    QStringList reviews;
    QStringList notices;
    std::optional<SubtitleCorrectionGroup> opened;

    // The lambdas hold a pointer to this Backend and read its fields when called, so a test can
    // change failures after the controller is built. The Backend must stay in place while a call
    // is pending.
    CorrectionReviewController::Services services()
    {
        CorrectionReviewController::Services s;
        s.list = [this](SubtitleCorrectionStatus status) -> QCoro::Task<QList<SubtitleCorrectionGroup>> {
            const int key = int(status);
            if (delays[key] > 0) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(delays[key]));
            }
            // Checked after the delay, so what counts is the value at the time of answering, not
            // of asking.
            if (failStatus)
                throw ApiException(u"refused"_s, *failStatus);
            co_return lists[key];
        };
        // Parameters are taken by value because the coroutine suspends before it uses them; a
        // reference could dangle by then. The 20 ms leave time to see a card busy.
        s.review = [this](QString id, bool approve) -> QCoro::Task<> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            reviews << (approve ? u"approve:"_s : u"reject:"_s) + id;
            if (reviewFail)
                throw ApiException(u"no"_s, *reviewFail);
        };
        s.openEpisode = [this](const SubtitleCorrectionGroup &g) { opened = g; };
        s.notify = [this](const QString &m) { notices << m; };
        return s;
    }
};
} // namespace

class TestCorrectionReview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clock_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // A negative time is shown as zero, fractions of a second are dropped (59,999 ms is 59 s,
        // not 60), and minutes run past 59 with no hours part.
        QTest::newRow("negative") << qint64(-5) << u"0:00"_s;
        QTest::newRow("59,999") << qint64(59'999) << u"0:59"_s;
        QTest::newRow("60,000") << qint64(60'000) << u"1:00"_s;
        QTest::newRow("over an hour") << qint64(3'725'000) << u"62:05"_s;
    }
    void clock()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(CorrectionReviewController::clockText(ms), text);
    }

    void marking_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QList<Piece>>("pieces");
        QTest::newRow("empty mark") << u"a b"_s << QString() << QList<Piece> { { u"a b"_s, false } };
        QTest::newRow("two") << u"xaxa"_s << u"a"_s
                             << QList<Piece> { { u"x"_s, false }, { u"a"_s, true }, { u"x"_s, false },
                                    { u"a"_s, true } };
        // The scan goes on after the end of a match: "aa" is taken at 0, so the one at 1 is passed
        // over and a single "a" is left unmarked.
        QTest::newRow("no overlap") << u"aaa"_s << u"aa"_s
                                    << QList<Piece> { { u"aa"_s, true }, { u"a"_s, false } };
        QTest::newRow("absent") << u"abc"_s << u"z"_s << QList<Piece> { { u"abc"_s, false } };
    }
    void marking()
    {
        QFETCH(QString, line);
        QFETCH(QString, mark);
        QFETCH(QList<Piece>, pieces);
        QCOMPARE(CorrectionReviewController::markOccurrences(line, mark), pieces);
    }

    void cardsShowTheGroup()
    {
        Backend b;
        // The keys must equal int(status) for the three states, as the Backend looks its lists up
        // by that number.
        b.lists[0] = { group(u"1"_s, SubtitleCorrectionStatus::Pending) };
        b.lists[1] = { group(u"2"_s, SubtitleCorrectionStatus::Approved) };
        b.lists[2] = { group(u"3"_s, SubtitleCorrectionStatus::Rejected) };
        CorrectionReviewController c(b.services());
        TestSupport::waitTask(c.load());
        QVariantMap card = c.cards().value(0).toMap();
        QCOMPARE(card.value(u"heading"_s).toString(), u"Show \u00B7 Episode 1"_s);
        QCOMPARE(card.value(u"facts"_s).toString(),
            u"subtitleCorrection.scope.sentence \u00B7 subtitleCorrection.review.origin \u00B7 "
            "subtitleCorrection.review.count \u00B7 62:05"_s);
        QVERIFY(card.value(u"before"_s).toString().contains(u"<s><b>"_s));
        QVERIFY(card.value(u"after"_s).toString().startsWith(u"\u2192 over "_s));
        QCOMPARE(card.value(u"after"_s).toString().count(u"their"_s), 2);
        QVERIFY(card.value(u"canApprove"_s).toBool() && card.value(u"canReject"_s).toBool());

        c.chooseStatus(1);
        QTRY_VERIFY(!c.loading());
        // The cards are read again after each change of status, as the copy in `card` does not
        // follow the controller. An approved group can only be rejected, a rejected one only
        // approved.
        card = c.cards().value(0).toMap();
        QVERIFY(!card.value(u"canApprove"_s).toBool() && card.value(u"canReject"_s).toBool());
        c.chooseStatus(2);
        QTRY_VERIFY(!c.loading());
        card = c.cards().value(0).toMap();
        QVERIFY(card.value(u"canApprove"_s).toBool() && !card.value(u"canReject"_s).toBool());
    }

    void anAnswerForAnotherStatusIsDropped()
    {
        Backend b;
        b.lists[0] = { group(u"p"_s, SubtitleCorrectionStatus::Pending) };
        b.lists[1] = { group(u"a"_s, SubtitleCorrectionStatus::Approved) };
        // The pending list is asked for first but answers after 200 ms, when the approved one is
        // already chosen. The wait of 300 ms below outlasts it, so a late answer that replaced the
        // groups would show.
        b.delays[0] = 200;
        CorrectionReviewController c(b.services());
        c.reload();
        c.chooseStatus(1);
        QTRY_VERIFY(!c.loading());
        QCOMPARE(c.groups().value(0).id, u"a"_s);
        QTest::qWait(300); // the pending answer comes, and goes
        QCOMPARE(c.groups().size(), 1);
        QCOMPARE(c.groups().value(0).id, u"a"_s);
    }

    void failedLoadsSayWhy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("key");
        QTest::newRow("401") << 401 << u"subtitleCorrection.review.unauthorized"_s;
        QTest::newRow("500") << 500 << u"subtitleCorrection.review.loadFailed"_s;
    }
    void failedLoadsSayWhy()
    {
        QFETCH(int, status);
        QFETCH(QString, key);
        Backend b;
        b.lists[0] = { group(u"1"_s, SubtitleCorrectionStatus::Pending) };
        CorrectionReviewController c(b.services());
        TestSupport::waitTask(c.load());
        b.failStatus = status;
        TestSupport::waitTask(c.load());
        QCOMPARE(c.errorKey(), key);
        QCOMPARE(c.groups().size(), 1); // kept, behind the message
        b.failStatus.reset();
        TestSupport::waitTask(c.load());
        QVERIFY(c.errorKey().isEmpty());
    }

    void reviewRemovesTheCardOnSuccessOnly()
    {
        Backend b;
        b.lists[0] = { group(u"1"_s, SubtitleCorrectionStatus::Pending),
            group(u"2"_s, SubtitleCorrectionStatus::Pending) };
        CorrectionReviewController c(b.services());
        TestSupport::waitTask(c.load());
        c.approve(u"1"_s);
        // Read at once, while the 20 ms of the fake review still run: only the card under review
        // is busy.
        QCOMPARE(c.cards().value(0).toMap().value(u"busy"_s).toBool(), true);
        QCOMPARE(c.cards().value(1).toMap().value(u"busy"_s).toBool(), false);
        QTRY_COMPARE(c.groups().size(), 1);
        QCOMPARE(c.groups().value(0).id, u"2"_s);
        // Checked before the next reject, which adds its own entry even though it fails.
        QCOMPARE(b.reviews, QStringList { u"approve:1"_s });

        b.reviewFail = 401;
        c.reject(u"2"_s);
        // The notice is the sign that the failed review has ended. The card must still be there
        // and no longer busy, so that the same group can be reviewed again below.
        QTRY_COMPARE(b.notices.size(), 1);
        QCOMPARE(b.notices.value(0), u"subtitleCorrection.review.unauthorized"_s);
        QCOMPARE(c.groups().size(), 1);
        QCOMPARE(c.cards().value(0).toMap().value(u"busy"_s).toBool(), false);
        b.reviewFail = 500;
        c.reject(u"2"_s);
        QTRY_COMPARE(b.notices.size(), 2);
        QCOMPARE(b.notices.value(1), u"subtitleCorrection.review.failed"_s);
    }

    void jump()
    {
        Backend b;
        b.lists[0] = { group(u"1"_s, SubtitleCorrectionStatus::Pending),
            group(u"2"_s, SubtitleCorrectionStatus::Pending, false) };
        CorrectionReviewController c(b.services());
        TestSupport::waitTask(c.load());
        c.jump(u"1"_s);
        QVERIFY(b.opened);
        QCOMPARE(b.opened->startMs, qint64(3'725'000));
        c.jump(u"2"_s);
        QCOMPARE(b.notices, QStringList { u"subtitleCorrection.review.noEpisode"_s });
    }
};

// The timers and coroutines need an event loop but no window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestCorrectionReview)
#include "tst_correction_review.moc"
