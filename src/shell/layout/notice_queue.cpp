/*
 * Queues notices and takes each through entry, hold and exit, one card at a time. A request from
 * QML goes through show, which confines its margin to a pane, and then enqueue, which starts it at
 * once if no card is up. Two timers drive the rest: the hold timer begins the exit, and the exit
 * timer clears the card and starts the next. An early close enters the same path at beginLeaving,
 * so m_current stays set until the exit ends.
 */
#include "notice_queue.h"

#include "shell/layout/adaptive_layout.h"
#include "shell/layout/layout_geometry.h"

#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

NoticeQueue::NoticeQueue(QObject *parent)
    : QObject(parent)
{
    m_hold.setSingleShot(true);
    m_exit.setSingleShot(true);
    connect(&m_hold, &QTimer::timeout, this, &NoticeQueue::beginLeaving);
    connect(&m_exit, &QTimer::timeout, this, &NoticeQueue::finishLeaving);
}

NoticeQueue *NoticeQueue::instance()
{
    // The queue is a child of the application and dies with it; the QPointer then reads null, and
    // a later call makes a new one.
    static QPointer<NoticeQueue> queue;
    if (!queue)
        queue = new NoticeQueue(qApp);
    return queue;
}

int NoticeQueue::enqueue(NoticeRequest request, bool closePrevious)
{
    // Must come before the push, since closeAll empties m_pending and would drop the new request
    // too. A card on screen still animates out first, so the new one waits for it.
    if (closePrevious)
        closeAll();
    const int id = m_nextId++;
    m_pending.push_back({ id, std::move(request) });
    if (!m_current)
        startNext();
    return id;
}

std::optional<QRectF> NoticeQueue::paneRectOf(const QQuickItem *item)
{
    for (const QQuickItem *p = item; p; p = p->parentItem()) {
        if (!p->property("noticePane").toBool())
            continue;
        const QRectF fixed = p->property("paneRect").toRectF();
        if (!fixed.isEmpty())
            return fixed;
        // The nearest marker decides: if it has no size yet, the search ends with none instead of
        // trying an outer pane.
        if (p->width() <= 0 || p->height() <= 0)
            return std::nullopt;
        return p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    }
    return std::nullopt;
}

void NoticeQueue::setDefaultPane(QQuickItem *pane)
{
    if (m_defaultPane == pane)
        return;
    m_defaultPane = pane;
    Q_EMIT defaultPaneChanged();
}

int NoticeQueue::show(QObject *context, const QString &message, const QVariantMap &options)
{
    NoticeRequest request;
    request.message = message;
    request.title = options.value(u"title"_s).toString();
    if (options.contains(u"duration"_s)) {
        const int ms = options.value(u"duration"_s).toInt();
        // Zero, negative or non-numeric durations keep the default of 3000 ms.
        request.durationMs = ms > 0 ? ms : request.durationMs;
    }
    const QVariantMap m = options.value(u"margin"_s).toMap();
    // Sides left out become 16, so {bottom: 80} gives 16, 16, 16, 80.
    if (!m.isEmpty())
        request.margin = QMarginsF(m.value(u"left"_s, 16).toDouble(), m.value(u"top"_s, 16).toDouble(),
            m.value(u"right"_s, 16).toDouble(), m.value(u"bottom"_s, 16).toDouble());
    request.onTap = options.value(u"onTap"_s);

    // A missing or unmounted context falls back to the pane the shell registered.
    QQuickItem *item = qobject_cast<QQuickItem *>(context);
    if (!item || !item->window())
        item = m_defaultPane;
    if (item && item->window()) {
        const QSizeF window = m_metrics && m_metrics->width() > 0
            ? m_metrics->size()
            : QSizeF(item->window()->width(), item->window()->height());
        const bool wide = m_metrics ? m_metrics->isWide() : AdaptiveLayout::isWideLayout(window);
        // Measured when the request is made; a notice that waits in the queue keeps this margin
        // even if the pane is resized meanwhile.
        request.margin = LayoutGeometry::noticeMargin(window.width(), wide, paneRectOf(item), request.margin);
    }
    return enqueue(std::move(request), options.value(u"closePrevious"_s).toBool());
}

void NoticeQueue::closeAll()
{
    m_pending.clear();
    if (m_current && !m_leaving)
        beginLeaving();
}

void NoticeQueue::dismissCurrent()
{
    if (m_current && !m_leaving)
        beginLeaving();
}

void NoticeQueue::tap()
{
    if (m_current && m_current->onTap.isValid() && !m_current->onTap.isNull()) {
        // The copy keeps the callback valid whatever the slots of tapped do to m_current.
        const QVariant action = m_current->onTap;
        Q_EMIT tapped(action);
        if (action.canConvert<QJSValue>()) {
            QJSValue fn = action.value<QJSValue>();
            if (fn.isCallable())
                fn.call();
        }
    }
}

// With the defaults a card starts leaving after 420 + 3000 = 3420 ms and is gone at 3840 ms. State
// is set before the signals so that listeners read the new card.
void NoticeQueue::startNext()
{
    if (m_current || m_pending.empty())
        return;
    Entry next = std::move(m_pending.front());
    m_pending.pop_front();
    m_current = std::move(next.request);
    m_currentId = next.id;
    m_leaving = false;
    // The duration counts from the moment the card has come in.
    m_hold.start(m_animationMs + m_current->durationMs);
    Q_EMIT currentChanged();
    Q_EMIT shown(m_currentId, m_current->message);
}

void NoticeQueue::beginLeaving()
{
    if (!m_current || m_leaving)
        return;
    m_hold.stop();
    m_leaving = true;
    Q_EMIT leavingChanged();
    m_exit.start(m_animationMs);
}

// The card is cleared before startNext, which does nothing while one is set. Listeners therefore
// see an inactive queue, with id 0, between two cards.
void NoticeQueue::finishLeaving()
{
    m_current.reset();
    m_leaving = false;
    Q_EMIT leavingChanged();
    Q_EMIT currentChanged();
    startNext();
}
