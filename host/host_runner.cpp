#include "host_runner.h"

#include "app/app_main.h"
#include "method_channel.h"
#include "plugin_registry.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

HostRunner::HostRunner(QObject *parent)
    : QObject(parent), m_messenger(new ChannelMessenger(this)), m_plugins(new PluginRegistry(this))
{
}

HostRunner::~HostRunner()
{
    delete m_engine;
}

bool HostRunner::start()
{
    m_engine = new QQmlApplicationEngine;
    m_engine->load(QUrl(QStringLiteral("qrc:/host/qml/MainWindow.qml")));
    if (m_engine->rootObjects().isEmpty())
        return false;
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (!m_window)
        return false;
    const QUrl root = AppMain::start({m_messenger, m_plugins, m_engine});
    m_window->setProperty("appRoot", root);
    m_window->show();
    return true;
}
