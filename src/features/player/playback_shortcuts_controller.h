#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "services/audio/audio_player_service.h"

// The app body's player keys (Space, the four arrows) and the shell's search key (Ctrl+F,
// the Command+F of the Mac layout), with the short pill that confirms each player action.
// Player keys act only while something is loaded and no editable text field has focus;
// otherwise they stay unhandled and reach the focused element. Inside the watched scope they
// come before the focused element (a clicked tab or list keeps no hold on them), unless that
// element was reached by Tab or it, or an item around it, says `ownsPlayerKeys: true`.
class PlaybackShortcutsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PlayerScreens")
    // "", "skip", "playState" or "volume"; kept while the pill fades out.
    Q_PROPERTY(QString hudKind READ hudKind NOTIFY hudChanged)
    Q_PROPERTY(bool hudVisible READ hudVisible NOTIFY hudChanged)
    Q_PROPERTY(bool hudForward READ hudForward NOTIFY hudChanged)
    Q_PROPERTY(int hudSeconds READ hudSeconds NOTIFY hudChanged)
    Q_PROPERTY(bool hudPlaying READ hudPlaying NOTIFY hudChanged)
    Q_PROPERTY(int hudPercent READ hudPercent NOTIFY hudChanged)
    // 0 muted, 1 low, 2 high.
    Q_PROPERTY(int hudVolumeLevel READ hudVolumeLevel NOTIFY hudChanged)
public:
    static constexpr int hudMs = 700;
    // Opens the shell's search; false when no shell has registered one.
    using OpenSearch = std::function<bool()>;

    PlaybackShortcutsController(AudioPlayerService *player, OpenSearch openSearch, QObject *parent = nullptr);
    ~PlaybackShortcutsController() override;

    QString hudKind() const { return m_kind; }
    bool hudVisible() const { return m_visible; }
    bool hudForward() const { return m_forward; }
    int hudSeconds() const { return m_seconds; }
    bool hudPlaying() const { return m_playing; }
    int hudPercent() const { return m_percent; }
    int hudVolumeLevel() const;

    // A key press (repeats included); true when it was handled. `focusItem` is the window's
    // active focus item.
    Q_INVOKABLE bool handleKey(int key, int modifiers, QObject *focusItem);
    // The pill finished fading out: its content goes.
    Q_INVOKABLE void hudFadedOut();
    // Takes the player keys first whenever the focus is inside `scope` (see above).
    Q_INVOKABLE void watch(QQuickItem *scope);

    static bool isEditableText(QObject *focusItem);
    // The focused element keeps the player keys: an editable text field, an element reached by
    // Tab, or one inside an item that says `ownsPlayerKeys: true`.
    static bool keepsPlayerKeys(QObject *focusItem);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void hudChanged();

private:
    void showHud(const QString &kind);
    void follow(QQuickWindow *window);
    QPointer<AudioPlayerService> m_player;
    QPointer<QQuickItem> m_scope;
    QPointer<QQuickWindow> m_window;
    OpenSearch m_openSearch;
    QTimer m_hideTimer;
    QString m_kind;
    bool m_visible = false;
    bool m_forward = false;
    int m_seconds = 0;
    bool m_playing = false;
    int m_percent = 0;
};
