#pragma once

#include "services/audio/playback_preferences.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <vector>

class KeyValueStore;

// App-wide state of the player pane: whether it is expanded, and the share of the pane the
// subtitles take (0.55..0.75, stored through the playback preferences).
class PlayerExpansion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("registered by the shell")
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(double subtitleSplit READ subtitleSplit NOTIFY subtitleSplitChanged)
public:
    explicit PlayerExpansion(KeyValueStore *store = nullptr, QObject *parent = nullptr);

    bool expanded() const { return m_expanded; }
    double subtitleSplit() const { return m_subtitleSplit; }
    Q_INVOKABLE void expand() { setExpanded(true); }
    Q_INVOKABLE void collapse() { setExpanded(false); }
    Q_INVOKABLE void toggle() { setExpanded(!m_expanded); }
    // Clamped; stored only with `persist` (the end of a drag), so a drag stores one value.
    Q_INVOKABLE void setSubtitleSplit(double split, bool persist = false);

Q_SIGNALS:
    void expandedChanged();
    void subtitleSplitChanged();

private:
    void setExpanded(bool e);
    PlaybackPreferences m_preferences;
    bool m_expanded = false;
    double m_subtitleSplit = PlaybackPreferences::defaultSubtitleSplit;
};

// App-wide shrunk flag of the mini player, with the listeners that follow it.
class MiniPlayerShrink : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("registered by the shell")
    Q_PROPERTY(bool shrunk READ shrunk WRITE setShrunk NOTIFY shrunkChanged)
public:
    explicit MiniPlayerShrink(QObject *parent = nullptr)
        : QObject(parent)
    { }
    bool shrunk() const { return m_shrunk; }
    void setShrunk(bool s);
    Q_INVOKABLE void shrink() { setShrunk(true); }
    Q_INVOKABLE void expand() { setShrunk(false); }
    void addListener(std::function<void(bool)> listener) { m_listeners.push_back(std::move(listener)); }
    size_t listenerCount() const { return m_listeners.size(); }

Q_SIGNALS:
    void shrunkChanged();

private:
    bool m_shrunk = false;
    std::vector<std::function<void(bool)>> m_listeners;
};
