#pragma once

#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QVariant>
#include <deque>
#include <optional>

#include "shell/layout/adaptive_layout.h"
#include <QQuickItem>

// One transient notice waiting or on screen.
struct NoticeRequest {
    QString message;
    QString title;
    int durationMs = 3000;
    QMarginsF margin { 16, 16, 16, 16 };
    QVariant onTap; // a QML function, handed back on a tap
};

// The app's notice facility: a first-in first-out queue that shows one card at a time. A card
// stays for its duration after it has come in, then leaves; the next one starts only when the
// previous has finished leaving. The overlay in the root window draws `current`.
class NoticeQueue : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY currentChanged)
    Q_PROPERTY(bool leaving READ isLeaving NOTIFY leavingChanged)
    Q_PROPERTY(int currentId READ currentId NOTIFY currentChanged)
    Q_PROPERTY(QString title READ title NOTIFY currentChanged)
    Q_PROPERTY(QString message READ message NOTIFY currentChanged)
    Q_PROPERTY(double marginLeft READ marginLeft NOTIFY currentChanged)
    Q_PROPERTY(double marginTop READ marginTop NOTIFY currentChanged)
    Q_PROPERTY(double marginRight READ marginRight NOTIFY currentChanged)
    Q_PROPERTY(double marginBottom READ marginBottom NOTIFY currentChanged)
    Q_PROPERTY(int animationMs READ animationMs CONSTANT)
    Q_PROPERTY(QQuickItem *defaultPane READ defaultPane WRITE setDefaultPane NOTIFY defaultPaneChanged)
public:
    explicit NoticeQueue(QObject *parent = nullptr);
    // The process's facility (what QML's `Notices` is).
    static NoticeQueue *instance();

    // Entry and exit animation length, 420 ms each way; tests shorten it.
    void setAnimationMs(int ms) { m_animationMs = ms; }
    int animationMs() const { return m_animationMs; }
    void setMetrics(WindowMetrics *metrics) { m_metrics = metrics; }

    // Queues a notice whose margin is already confined; returns its handle.
    int enqueue(NoticeRequest request, bool closePrevious = false);
    // From QML: `context` is the requesting item (may be null or gone). Options: title,
    // duration (ms), margin {left, top, right, bottom}, onTap, closePrevious.
    Q_INVOKABLE int show(QObject *context, const QString &message, const QVariantMap &options = {});
    // Closes the card on screen (it animates out) and drops every waiting one.
    Q_INVOKABLE void closeAll();
    // An upward swipe on the card.
    Q_INVOKABLE void dismissCurrent();
    // A tap runs the request's callback; the card stays until its time ends.
    Q_INVOKABLE void tap();

    // The window rectangle of the nearest pane marker around `item`: an item with the property
    // `noticePane` true; its `paneRect` when set and not empty, else its own box.
    static std::optional<QRectF> paneRectOf(const QQuickItem *item);
    // The wide shell's detail pane, used when a request comes without a usable context.
    QQuickItem *defaultPane() const { return m_defaultPane; }
    void setDefaultPane(QQuickItem *pane);

    bool isActive() const { return m_current.has_value(); }
    bool isLeaving() const { return m_leaving; }
    int currentId() const { return m_current ? m_currentId : 0; }
    QString title() const { return m_current ? m_current->title : QString(); }
    QString message() const { return m_current ? m_current->message : QString(); }
    QMarginsF margin() const { return m_current ? m_current->margin : QMarginsF(); }
    int durationMs() const { return m_current ? m_current->durationMs : 0; }
    double marginLeft() const { return margin().left(); }
    double marginTop() const { return margin().top(); }
    double marginRight() const { return margin().right(); }
    double marginBottom() const { return margin().bottom(); }
    int pendingCount() const { return int(m_pending.size()); }

Q_SIGNALS:
    void currentChanged();
    void leavingChanged();
    void defaultPaneChanged();
    // Each notice that came on screen, in order (tests and logs).
    void shown(int id, const QString &message);
    void tapped(const QVariant &onTap);

private:
    void startNext();
    void beginLeaving();
    void finishLeaving();

    struct Entry {
        int id;
        NoticeRequest request;
    };
    std::deque<Entry> m_pending;
    std::optional<NoticeRequest> m_current;
    int m_currentId = 0;
    int m_nextId = 1;
    bool m_leaving = false;
    int m_animationMs = 420;
    QTimer m_hold;
    QTimer m_exit;
    QPointer<WindowMetrics> m_metrics;
    QPointer<QQuickItem> m_defaultPane;
};
