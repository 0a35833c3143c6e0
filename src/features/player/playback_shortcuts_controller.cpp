/*
 * Turns key presses into player requests and keeps the content of the pill that confirms them.
 * Keys arrive in two ways: through the event filter on the window of the watched scope, which sees
 * them before the focused element, or by a direct call of handleKey. Each handled player key sets
 * the fields for its kind and ends in showHud, which starts the hide timer. Hiding has two steps:
 * the timer drops only the visible flag, and hudFadedOut clears the kind afterwards.
 */
#include "playback_shortcuts_controller.h"

#include "services/audio/audio_player_service.h"
#include "utils/player_labels.h"

#include <QKeyEvent>
#include <QQuickItem>

using namespace Qt::StringLiterals;

PlaybackShortcutsController::PlaybackShortcutsController(
    AudioPlayerService *player, OpenSearch openSearch, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_openSearch(std::move(openSearch))
{
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(hudMs);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        // The kind stays set, so the pill still has content to draw while it fades.
        m_visible = false;
        Q_EMIT hudChanged();
    });
}

PlaybackShortcutsController::~PlaybackShortcutsController()
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_hideTimer.stop();
}

int PlaybackShortcutsController::hudVolumeLevel() const
{
    return int(PlayerLabels::volumeLevel(m_percent));
}

bool PlaybackShortcutsController::isEditableText(QObject *focusItem)
{
    // Climbs the visual parents, because focus can sit on an item inside the text field. Types are
    // matched by class name, which needs no private Qt Quick headers. A read-only field does not
    // count, but the climb goes on past it.
    for (QObject *o = focusItem; o;) {
        if ((o->inherits("QQuickTextInput") || o->inherits("QQuickTextEdit"))
            && !o->property("readOnly").toBool())
            return true;
        auto *item = qobject_cast<QQuickItem *>(o);
        o = item ? static_cast<QObject *>(item->parentItem()) : nullptr;
    }
    return false;
}

bool PlaybackShortcutsController::keepsPlayerKeys(QObject *focusItem)
{
    if (isEditableText(focusItem))
        return true;
    if (focusItem) {
        // Items without this property give an invalid variant and skip the test. Only the focused
        // item's own reason counts, whereas ownsPlayerKeys below is also looked for on its
        // parents.
        const QVariant reason = focusItem->property("focusReason");
        if (reason.isValid()) {
            const int r = reason.toInt();
            if (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason)
                return true;
        }
    }
    for (QObject *o = focusItem; o;) {
        if (o->property("ownsPlayerKeys").toBool())
            return true;
        auto *item = qobject_cast<QQuickItem *>(o);
        o = item ? static_cast<QObject *>(item->parentItem()) : nullptr;
    }
    return false;
}

void PlaybackShortcutsController::watch(QQuickItem *scope)
{
    // Without this, an earlier scope changing windows would still move the filter.
    if (m_scope)
        disconnect(m_scope, &QQuickItem::windowChanged, this, nullptr);
    m_scope = scope;
    // The scope may have no window yet; the connection below installs the filter once it gets one.
    follow(scope ? scope->window() : nullptr);
    if (scope)
        connect(scope, &QQuickItem::windowChanged, this, [this](QQuickWindow *w) { follow(w); });
}

void PlaybackShortcutsController::follow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

bool PlaybackShortcutsController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || watched != m_window || !m_scope)
        return false;
    QQuickItem *focus = m_window->activeFocusItem();
    // Focus outside the scope, or on an element that keeps its keys, lets the event travel on to
    // the window as usual.
    if (!focus || (focus != m_scope && !m_scope->isAncestorOf(focus)) || keepsPlayerKeys(focus))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_F)
        return false; // the search key comes through the scope's own handler
    if (!handleKey(key->key(), int(key->modifiers()), focus))
        return false;
    // Returning true ends delivery here, so the focused element does not act on the same key as
    // well.
    key->accept();
    return true;
}

bool PlaybackShortcutsController::handleKey(int key, int modifiers, QObject *focusItem)
{
    // Arrow keys can carry the keypad flag, on macOS for instance, and would otherwise fail the
    // no-modifier test below.
    const auto mods = Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier;
    if (key == Qt::Key_F && mods == Qt::ControlModifier)
        return m_openSearch && m_openSearch(); // also from a text field
    if (mods != Qt::NoModifier)
        return false;
    if (key != Qt::Key_Space && key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up
        && key != Qt::Key_Down)
        return false;
    // Text fields are tested again because handleKey can be called without passing through the
    // filter.
    if (!m_player || !m_player->hasNowPlaying() || isEditableText(focusItem))
        return false;
    switch (key) {
    case Qt::Key_Space:
        // Read before the request and inverted, so the pill shows the state being asked for: while
        // playing, Space gives false.
        m_playing = !m_player->playing();
        m_player->requestTogglePlayPause();
        showHud(u"playState"_s);
        break;
    case Qt::Key_Left:
        m_player->requestSkipBackward();
        m_forward = false;
        m_seconds = m_player->skipBackSeconds();
        showHud(u"skip"_s);
        break;
    case Qt::Key_Right:
        m_player->requestSkipForward();
        m_forward = true;
        m_seconds = m_player->skipForwardSeconds();
        showHud(u"skip"_s);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (key == Qt::Key_Up)
            m_player->requestVolumeUp();
        else
            m_player->requestVolumeDown();
        // Read after the request, unlike the play state, so the percentage is taken from the
        // player's own volume.
        m_percent = PlayerLabels::volumePercent(m_player->volume());
        showHud(u"volume"_s);
        break;
    }
    return true;
}

void PlaybackShortcutsController::showHud(const QString &kind)
{
    m_kind = kind;
    m_visible = true;
    m_hideTimer.start(); // restarts: the pill stays while a key repeats
    Q_EMIT hudChanged();
}

void PlaybackShortcutsController::hudFadedOut()
{
    // A key pressed during the fade makes the pill visible again, and a late report must not wipe
    // its new content. An empty kind means there is nothing left to clear.
    if (m_visible || m_kind.isEmpty())
        return;
    m_kind.clear();
    Q_EMIT hudChanged();
}
