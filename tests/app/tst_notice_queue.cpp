/*
 * Checks a queue that shows notices one after another, by listening to its signals and polling
 * until timers and animations have run. A notice goes from waiting to shown, then through a
 * leaving phase until the queue is inactive or the next one appears. Short durations and 10 ms
 * animations let the queue drain quickly, while 60000 ms pins a notice on screen where a test acts
 * on it. The last test covers finding the pane rectangle an item belongs to, and needs no queue.
 */
#include "shell/layout/notice_queue.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestNoticeQueue : public QObject {
    Q_OBJECT

    static NoticeRequest request(const QString &message, int durationMs = 40)
    {
        NoticeRequest r;
        r.message = message;
        r.durationMs = durationMs;
        return r;
    }

private Q_SLOTS:
    void oneAtATimeInOrder()
    {
        NoticeQueue queue;
        queue.setAnimationMs(10);
        QStringList seen;
        int finished = 0;
        QList<int> finishedBeforeShown;
        // Notes how many notices had already gone when this one appeared. The expected 0, 1, 2
        // means that the queue went inactive between two notices, so they never overlapped.
        connect(&queue, &NoticeQueue::shown, this, [&](int, const QString &m) {
            seen << m;
            finishedBeforeShown << finished;
        });
        connect(&queue, &NoticeQueue::currentChanged, this, [&] {
            if (!queue.isActive())
                ++finished;
        });
        queue.enqueue(request(u"a"_s));
        queue.enqueue(request(u"b"_s));
        queue.enqueue(request(u"c"_s));
        // The first notice is shown within enqueue() itself, so right after the three calls "a" is
        // current and two are waiting.
        QCOMPARE(queue.message(), u"a"_s);
        QCOMPARE(queue.pendingCount(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList({ u"a"_s, u"b"_s, u"c"_s }), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!queue.isActive(), 10000);
        QCOMPARE(queue.pendingCount(), 0);
        QCOMPARE(finishedBeforeShown, QList<int>({ 0, 1, 2 }));
    }

    void defaultDurationIsThreeSeconds()
    {
        NoticeQueue queue;
        NoticeRequest r;
        QCOMPARE(r.durationMs, 3000);
        QCOMPARE(r.margin, QMarginsF(16, 16, 16, 16));
        QCOMPARE(queue.animationMs(), 420);
    }

    void closePreviousDropsTheWaiting()
    {
        NoticeQueue queue;
        queue.setAnimationMs(10);
        QStringList seen;
        connect(&queue, &NoticeQueue::shown, this, [&](int, const QString &m) { seen << m; });
        queue.enqueue(request(u"on screen"_s, 60000));
        queue.enqueue(request(u"w1"_s));
        queue.enqueue(request(u"w2"_s));
        queue.enqueue(request(u"w3"_s));
        // The second argument asks to replace what is there: w1 to w3 are dropped and the shown
        // notice starts leaving at once, despite its 60 seconds. The new one waits until that has
        // finished, so the pending count is 1 and not 0 or 4.
        queue.enqueue(request(u"new"_s), true);
        QVERIFY(queue.isLeaving());
        QCOMPARE(queue.pendingCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList({ u"on screen"_s, u"new"_s }), 10000);
    }

    void swipeAndTap()
    {
        NoticeQueue queue;
        queue.setAnimationMs(10);
        QSignalSpy taps(&queue, &NoticeQueue::tapped);
        NoticeRequest r = request(u"x"_s, 60000);
        r.onTap = 7;
        queue.enqueue(r);
        queue.tap();
        QCOMPARE(taps.count(), 1);
        // A tap alone keeps the card up.
        QVERIFY(queue.isActive());
        QVERIFY(!queue.isLeaving());
        queue.dismissCurrent();
        QVERIFY(queue.isLeaving());
        // Dismissing starts the leaving phase, and the queue turns inactive some time later, hence
        // the polling.
        QTRY_VERIFY_WITH_TIMEOUT(!queue.isActive(), 10000);
        queue.tap(); // nothing on screen: nothing happens
        QCOMPARE(taps.count(), 1);
    }

    void showReadsOptions()
    {
        NoticeQueue queue;
        queue.setAnimationMs(10);
        queue.show(nullptr, u"body"_s,
            { { u"title"_s, u"Head"_s }, { u"duration"_s, 60000 },
                { u"margin"_s,
                    QVariantMap {
                        { u"left"_s, 4 }, { u"top"_s, 5 }, { u"right"_s, 6 }, { u"bottom"_s, 7 } } } });
        QCOMPARE(queue.title(), u"Head"_s);
        QCOMPARE(queue.message(), u"body"_s);
        // No context and no window: the margin stays as given.
        QCOMPARE(queue.margin(), QMarginsF(4, 5, 6, 7));
    }

    void paneMarkers()
    {
        QQuickItem root;
        root.setSize({ 1280, 800 });
        QQuickItem pane(&root);
        pane.setPosition({ 414, 0 });
        pane.setSize({ 866, 800 });
        pane.setProperty("noticePane", true);
        QQuickItem inner(&pane);
        inner.setPosition({ 10, 10 });
        inner.setSize({ 40, 40 });
        // The search goes up from the item to an ancestor marked noticePane and returns that
        // pane's rectangle, not the item's own. The pane starts at 414 and is 866 wide, so it ends
        // at the root's 1280. The root has no marker, so it yields nothing.
        QCOMPARE(NoticeQueue::paneRectOf(&inner), std::optional<QRectF>(QRectF(414, 0, 866, 800)));
        QCOMPARE(NoticeQueue::paneRectOf(&root), std::nullopt);
        // A dialog built outside the pane carries the opener's rectangle.
        QQuickItem dialog(&root);
        dialog.setProperty("noticePane", true);
        // A paneRect property takes the place of the marker's own geometry. The dialog has no size
        // here, so the result can come from nowhere else.
        dialog.setProperty("paneRect", QRectF(0, 0, 400, 800));
        QQuickItem button(&dialog);
        QCOMPARE(NoticeQueue::paneRectOf(&button), std::optional<QRectF>(QRectF(0, 0, 400, 800)));
        // A marker that is not laid out is no pane.
        QQuickItem unlaid(&root);
        // Neither a size nor a paneRect is given, which sets this marker apart from the dialog
        // above.
        unlaid.setProperty("noticePane", true);
        QCOMPARE(NoticeQueue::paneRectOf(&unlaid), std::nullopt);
    }
};

QTEST_MAIN(TestNoticeQueue)
#include "tst_notice_queue.moc"
