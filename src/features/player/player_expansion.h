#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <vector>

class KeyValueStore;

// App-wide state of the player pane: whether it is expanded, and the subtitle split.
class PlayerExpansion : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(double subtitleSplit READ subtitleSplit CONSTANT)
public:
    static constexpr const char *subtitleSplitKey = "podcast_subtitle_split.v1";

    explicit PlayerExpansion(KeyValueStore *store = nullptr, QObject *parent = nullptr);

    bool expanded() const { return m_expanded; }
    double subtitleSplit() const { return m_subtitleSplit; }
    Q_INVOKABLE void expand() { setExpanded(true); }
    Q_INVOKABLE void collapse() { setExpanded(false); }

Q_SIGNALS:
    void expandedChanged();

private:
    void setExpanded(bool e);
    bool m_expanded = false;
    double m_subtitleSplit = 0.5;
};

// App-wide shrunk flag of the mini player, with the listeners that follow it.
class MiniPlayerShrink : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shrunk READ shrunk WRITE setShrunk NOTIFY shrunkChanged)
public:
    explicit MiniPlayerShrink(QObject *parent = nullptr)
        : QObject(parent)
    { }
    bool shrunk() const { return m_shrunk; }
    void setShrunk(bool s);
    void addListener(std::function<void(bool)> listener) { m_listeners.push_back(std::move(listener)); }
    size_t listenerCount() const { return m_listeners.size(); }

Q_SIGNALS:
    void shrunkChanged();

private:
    bool m_shrunk = false;
    std::vector<std::function<void(bool)>> m_listeners;
};
