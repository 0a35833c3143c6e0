/*
 * Gives QML the layout geometry as invokable calls, the process's notice queue as a singleton, and
 * a width object whose value drags can change. Most layout calls turn loosely typed QML arguments
 * into plain C++ ones, with rectArg reading optional boxes, and pass them to LayoutGeometry or
 * WideLeftPane. The item helpers go the other way: they turn live items into window rectangles
 * that can be handed back as those optional boxes. The pane width is loaded at construction,
 * changed in memory by drag, and reaches the store only through commit.
 */
#include "layout_qml.h"

#include "services/storage/key_value_store.h"
#include "shell/layout/adaptive_layout.h"
#include "shell/layout/layout_geometry.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/navigator.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cmath>

using namespace Qt::StringLiterals;

// Takes a rectangle value or a map with x, y, width and height. A 0 x 0 rectangle is kept, but one
// with a negative side or just one zero side, such as 10 x 0, falls through to the map test, finds
// no width there and counts as none.
std::optional<QRectF> LayoutRules::rectArg(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    if (v.canConvert<QRectF>()) {
        const QRectF r = v.toRectF();
        if (r.isValid() || (r.width() == 0 && r.height() == 0))
            return r;
    }
    const QVariantMap m = v.toMap();
    // Only width is required in a map; the other keys read as 0 when absent.
    if (m.contains(u"width"_s))
        return QRectF(m.value(u"x"_s).toDouble(), m.value(u"y"_s).toDouble(), m.value(u"width"_s).toDouble(),
            m.value(u"height"_s).toDouble());
    return std::nullopt;
}

// The fold state is read at the moment of the call, so the answer depends on more than the size
// passed in.
bool LayoutRules::isWide(const QSizeF &window) const
{
    return AdaptiveLayout::isWideLayout(window, FoldScope::instance()->state());
}

double LayoutRules::clampChromeTextScale(double scale) const
{
    return LayoutGeometry::clampChromeTextScale(scale);
}

QRectF LayoutRules::contentRect(const QRectF &available) const
{
    return LayoutGeometry::contentRect(available);
}

QSizeF LayoutRules::modalFrameMaxSize(const QSizeF &window) const
{
    return LayoutGeometry::modalFrameMaxSize(window);
}

QRectF LayoutRules::modalFrameCard(const QSizeF &window, double keyboardInset, const QSizeF &content) const
{
    return LayoutGeometry::modalFrameCard(window, keyboardInset, content);
}

QRectF LayoutRules::paneDialogRect(const QSizeF &window, const QVariant &callerBox,
    const QVariant &noticePane, const QVariant &navigatorBox) const
{
    return LayoutGeometry::paneDialogRect(
        window, rectArg(callerBox), rectArg(noticePane), rectArg(navigatorBox));
}

QVariantMap LayoutRules::popoverCard(
    const QSizeF &window, const QVariant &anchor, const QVariant &navigatorBox, const QSizeF &card) const
{
    // The placement is settled without the card's size; only the rectangle needs it. Both results
    // go into one map so that QML measures the card and makes a single call.
    const auto p = LayoutGeometry::popoverPlacement(window, rectArg(anchor), rectArg(navigatorBox));
    const QRectF r = LayoutGeometry::popoverCardRect(window, p, card);
    return { { u"x"_s, r.x() }, { u"y"_s, r.y() }, { u"width"_s, r.width() }, { u"height"_s, r.height() },
        { u"below"_s, p.below }, { u"tall"_s, p.tall } };
}

QSizeF LayoutRules::wideSheetMaxSize(const QSizeF &window) const
{
    return LayoutGeometry::wideSheetMaxSize(window);
}

double LayoutRules::segmentWidth(int segments, double widestLabel, double available, bool expand) const
{
    // An infinite or NaN width from QML becomes -1, since a negative value is how the geometry
    // function is told there is no bound.
    return LayoutGeometry::segmentWidth(
        segments, widestLabel, std::isfinite(available) ? available : -1, expand);
}

double LayoutRules::pagedTabEmphasis(const QVariant &page, int index, int selectedIndex) const
{
    std::optional<double> p;
    if (page.isValid() && !page.isNull())
        p = page.toDouble();
    return LayoutGeometry::pagedTabEmphasis(p, index, selectedIndex);
}

QString LayoutRules::compactBottomChrome(const QString &topRoute, bool sideRail) const
{
    return LayoutGeometry::bottomChromeName(LayoutGeometry::compactBottomChrome(topRoute, sideRail));
}

QRectF LayoutRules::compactBottomChromeRect(double windowWidth, double sideRailWidth) const
{
    return LayoutGeometry::compactBottomChromeRect(windowWidth, sideRailWidth);
}

double LayoutRules::leftSectionWidth(double paneWidth, double t) const
{
    return WideLeftPane::sectionWidth(paneWidth, t);
}

QVariant LayoutRules::windowRectOf(QQuickItem *item) const
{
    // An item without area yields an invalid QVariant, which rectArg reads back as none.
    if (!item || item->width() <= 0 || item->height() <= 0)
        return {};
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QVariant LayoutRules::noticePaneRectOf(QQuickItem *item) const
{
    const auto r = NoticeQueue::paneRectOf(item);
    return r ? QVariant(*r) : QVariant();
}

namespace {
// Has to be set before QML creates a WideLeftPaneWidth, because the default constructor copies
// this pointer and reads the width just once. QPointer turns null if the store is destroyed first.
QPointer<KeyValueStore> g_appStore;
} // namespace

void WideLeftPaneWidth::setAppStore(KeyValueStore *store)
{
    g_appStore = store;
}

WideLeftPaneWidth::WideLeftPaneWidth(QObject *parent)
    : WideLeftPaneWidth(g_appStore, parent)
{ }

WideLeftPaneWidth::WideLeftPaneWidth(KeyValueStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_width(WideLeftPane::read(store))
{ }

// Leaves m_width alone, so narrowing the window changes what is shown but not the width that
// commit would write.
void WideLeftPaneWidth::setWindowWidth(double w)
{
    if (w == m_windowWidth)
        return;
    m_windowWidth = w;
    Q_EMIT windowWidthChanged();
    Q_EMIT effectiveWidthChanged();
}

double WideLeftPaneWidth::effectiveWidth() const
{
    return WideLeftPane::effective(m_width, m_windowWidth);
}

// Each call moves on from the m_width left by the previous one, so distance is the step since the
// last call, not the total since the press: steps of 5 and 3 ask for 8 in all. Nothing is written
// here, which keeps storage out of every pointer move.
void WideLeftPaneWidth::drag(double distance)
{
    if (!std::isfinite(distance))
        return;
    const double next = WideLeftPane::dragged(m_width, distance, m_windowWidth);
    if (next == m_width)
        return;
    m_width = next;
    Q_EMIT widthChanged();
    Q_EMIT effectiveWidthChanged();
}

void WideLeftPaneWidth::commit()
{
    WideLeftPane::write(m_store, m_width);
}

// Starts at the parent, so an item that is itself a navigator view gets the one around it. A view
// is recognised by having both properties, not by its type, so renaming either one in QML breaks
// the search.
QQuickItem *LayoutRules::navigatorViewOf(QQuickItem *item) const
{
    for (QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem()) {
        const QMetaObject *meta = p->metaObject();
        if (meta->indexOfProperty("navigator") >= 0 && meta->indexOfProperty("wrapRoutes") >= 0)
            return p;
    }
    return nullptr;
}

Navigator *LayoutRules::navigatorOf(QQuickItem *item) const
{
    QQuickItem *view = navigatorViewOf(item);
    return view ? qobject_cast<Navigator *>(view->property("navigator").value<QObject *>()) : nullptr;
}

QSizeF LayoutRules::windowSizeOf(QQuickItem *item) const
{
    QQuickWindow *window = item ? item->window() : nullptr;
    return window ? QSizeF(window->size()) : QSizeF(0, 0);
}

NoticeQueue *NoticesSingleton::create(QQmlEngine *, QJSEngine *)
{
    NoticeQueue *queue = NoticeQueue::instance();
    // The C++ side owns the queue; without this the QML engine would take it over and could delete
    // it while instance() still hands it out.
    QQmlEngine::setObjectOwnership(queue, QQmlEngine::CppOwnership);
    return queue;
}
