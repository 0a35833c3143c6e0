#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

// The host registers the platform plug-ins that the library calls (audio, preferences,
// secret store, web view...). The library looks them up by name; a missing plug-in is null.
class PluginRegistry : public QObject {
    Q_OBJECT
public:
    explicit PluginRegistry(QObject *parent = nullptr) : QObject(parent) {}

    void registerPlugin(const QString &name, QObject *plugin) { m_plugins.insert(name, plugin); }
    bool has(const QString &name) const { return m_plugins.value(name) != nullptr; }
    QObject *find(const QString &name) const { return m_plugins.value(name).data(); }
    template<typename T> T *find(const QString &name) const { return qobject_cast<T *>(find(name)); }
    QStringList names() const { return m_plugins.keys(); }

private:
    QHash<QString, QPointer<QObject>> m_plugins;
};
