#include "screen_lookup_panel_controller.h"

#include "linux/x11_input_monitor.h"
#include "lookup_card_items.h"
#include "lookup_panel_geometry.h"
#include "screen_lookup_input_monitor.h"
#include "services/logger/log.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSurfaceFormat>

using namespace Qt::StringLiterals;
namespace Geometry = LookupPanelGeometry;

namespace {

// A tool window that floats above the others and never takes the keyboard focus, with a clear
// background: the card draws its own rounded shape.
std::unique_ptr<QQuickWindow> makeFloatingWindow(const QString &name)
{
    auto window = std::make_unique<QQuickWindow>();
    window->setObjectName(name);
    window->setFlags(
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    QSurfaceFormat format = window->format();
    format.setAlphaBufferSize(8);
    window->setFormat(format);
    window->setColor(Qt::transparent);
    window->setGeometry(0, 0, int(Geometry::panelWidth), int(Geometry::firstHeight));
    return window;
}

QQuickItem *createItem(
    QQmlEngine *engine, const QUrl &url, QQuickWindow *window, const QVariantMap &properties)
{
    QQmlComponent component(engine, url);
    // A component that did not load must not be asked to create anything (it would crash).
    QObject *object = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        Log::error(
            u"Screen lookup panel: "_s + url.toString() + u" did not load: "_s + component.errorString());
        delete object;
        return nullptr;
    }
    item->setParentItem(window->contentItem());
    return item;
}

bool isEscape(const QEvent *event)
{
    return static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape;
}

// The card's web views (MerlowaveHostWeb) next to the libraries, else in the build tree.
void addWebImportPath(QQmlEngine *engine)
{
    for (const QString &dir : { QDir(QCoreApplication::applicationDirPath())
                                    .filePath(u"../"_s + QStringLiteral(MERLOWAVE_WEB_QML_INSTALLED)),
             QStringLiteral(MERLOWAVE_WEB_QML_BUILT) })
        if (QFileInfo::exists(dir + u"/MerlowaveHostWeb/qmldir"_s)) {
            if (!engine->importPathList().contains(dir))
                engine->addImportPath(dir);
            return;
        }
}

} // namespace

ScreenLookupPanelController::ScreenLookupPanelController(
    QQmlEngine *engine, std::unique_ptr<ScreenLookupInputMonitor> monitor, QObject *parent)
    : QObject(parent)
    , m_model(new ScreenLookupPanelModel(this))
    , m_engine(engine)
    , m_monitor(std::move(monitor))
{
    registerLookupCardTypes();
    if (!m_engine) {
        m_ownEngine = std::make_unique<QQmlEngine>();
        m_engine = m_ownEngine.get();
    }
    addWebImportPath(m_engine);
    if (!m_monitor)
        m_monitor = std::make_unique<X11InputMonitor>();
    m_monitor->onMouseDown = [this] { onOutsideMouseDown(); };
    m_monitor->onEscape = [this] { onOutsideEscape(); };

    m_panel = makeFloatingWindow(u"screen-lookup-panel"_s);
    m_toast = makeFloatingWindow(u"screen-lookup-toast"_s);
    m_card = createItem(m_engine, QUrl(u"qrc:/host/qml/lookup/LookupCard.qml"_s), m_panel.get(),
        { { u"panelModel"_s, QVariant::fromValue<QObject *>(m_model) } });
    m_toastItem = createItem(m_engine, QUrl(u"qrc:/host/qml/lookup/LookupToast.qml"_s), m_toast.get(),
        { { u"appearance"_s, m_model->appearanceMap() } });

    connect(m_model, &ScreenLookupPanelModel::contentHeightChanged, this,
        [this] { resize(m_model->contentHeight()); });

    m_toastTimer.setSingleShot(true);
    m_toastTimer.setTimerType(Qt::PreciseTimer);
    m_toastTimer.setInterval(toastMilliseconds);
    connect(&m_toastTimer, &QTimer::timeout, this, &ScreenLookupPanelController::hideToast);
}

ScreenLookupPanelController::~ScreenLookupPanelController()
{
    removeMonitors();
    // The items came from the engine's components: they go before their windows and engine.
    delete m_card;
    delete m_toastItem;
}

bool ScreenLookupPanelController::isPanelVisible() const
{
    return m_panel->isVisible();
}

bool ScreenLookupPanelController::isToastVisible() const
{
    return m_toast->isVisible();
}

void ScreenLookupPanelController::present(const ScreenLookupState &state, QPointF point)
{
    hideToast();
    m_model->setWebLink(std::nullopt);
    m_model->setState(state);
    m_anchor = point;
    const Geometry::Screens screens = Geometry::currentScreens();
    const QRectF visible = Geometry::visibleFrameAt(point, screens.screens, screens.mainIndex);
    // The side is chosen for the last card's height (120 before any), not yet capped.
    const qreal height = qMax(m_model->contentHeight(), Geometry::firstHeight);
    m_placeAbove = Geometry::placeAbove(point, height, visible);
    position(height, visible);
    if (!m_panel->isVisible()) {
        m_panel->show();
        installMonitors();
    }
    // Mapped again, an X window keeps its old place in the stack: the application being read
    // may have been raised over it since (and not every window manager keeps a tool window on
    // top).
    m_panel->raise();
}

void ScreenLookupPanelController::update(const ScreenLookupState &state)
{
    if (!m_panel->isVisible())
        return;
    if (state.word != m_model->cardState().word)
        m_model->setWebLink(std::nullopt);
    m_model->setState(state);
}

void ScreenLookupPanelController::showToast(const QString &message, QPointF point)
{
    dismissPanel();
    if (!m_toastItem)
        return;
    m_toastItem->setProperty("appearance", m_model->appearanceMap());
    m_toastItem->setProperty("message", message);
    const QSizeF size(m_toastItem->implicitWidth(), m_toastItem->implicitHeight());
    m_toastItem->setSize(size);
    const Geometry::Screens screens = Geometry::currentScreens();
    const QRectF frame = Geometry::toWindowSpace(Geometry::toastFrame(point, size), screens.primaryHeight);
    m_toast->setGeometry(frame.toAlignedRect());
    m_toast->show();
    m_toast->raise();
    m_toastTimer.start();
}

void ScreenLookupPanelController::hideToast()
{
    m_toastTimer.stop();
    m_toast->hide();
}

void ScreenLookupPanelController::hidePanel()
{
    removeMonitors();
    m_panel->hide();
}

void ScreenLookupPanelController::dismissPanel()
{
    if (!m_panel->isVisible())
        return;
    hidePanel();
    if (onDismiss)
        onDismiss();
}

void ScreenLookupPanelController::position(qreal height, const QRectF &visibleFrame)
{
    const QRectF frame = Geometry::position(m_anchor, m_placeAbove, height, visibleFrame);
    const QRectF window = Geometry::toWindowSpace(frame, Geometry::currentScreens().primaryHeight);
    m_panel->setGeometry(window.toAlignedRect());
    if (m_card)
        m_card->setSize(window.size());
}

void ScreenLookupPanelController::resize(qreal height)
{
    if (!m_panel->isVisible() || height <= 0)
        return;
    const Geometry::Screens screens = Geometry::currentScreens();
    QRectF visible;
    if (QScreen *screen = m_panel->screen())
        visible = Geometry::fromWindowSpace(QRectF(screen->availableGeometry()), screens.primaryHeight);
    else if (screens.mainIndex >= 0)
        visible = screens.screens.at(screens.mainIndex).visibleFrame;
    position(height, visible);
}

void ScreenLookupPanelController::installMonitors()
{
    removeMonitors();
    // Without session-wide events (Wayland) only our own windows' clicks and keys dismiss.
    m_monitor->start();
    qApp->installEventFilter(this);
    m_filterInstalled = true;
}

void ScreenLookupPanelController::removeMonitors()
{
    m_monitor->stop();
    if (m_filterInstalled) {
        qApp->removeEventFilter(this);
        m_filterInstalled = false;
    }
}

void ScreenLookupPanelController::onOutsideMouseDown()
{
    // A click into the card itself (seen here too) keeps it.
    if (m_panel->isVisible() && !m_panel->geometry().contains(QCursor::pos()))
        dismissPanel();
}

void ScreenLookupPanelController::onOutsideEscape()
{
    // With one of our windows focused the key comes to the event filter, which also keeps it
    // from going further.
    if (!QGuiApplication::focusWindow())
        dismissPanel();
}

bool ScreenLookupPanelController::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_panel->isVisible())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto button = static_cast<QMouseEvent *>(event)->button();
        auto *window = qobject_cast<QWindow *>(watched);
        if (window && window != m_panel.get() && (button == Qt::LeftButton || button == Qt::RightButton))
            dismissPanel();
        return false;
    }
    case QEvent::ShortcutOverride:
        // Escape belongs to the card while it is shown: no shortcut of the window under it fires.
        if (isEscape(event)) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::KeyPress:
        if (isEscape(event) && qobject_cast<QWindow *>(watched)) {
            dismissPanel();
            return true;
        }
        return false;
    default:
        return false;
    }
}
