#pragma once

#include <QObject>
#include <QStringList>

class ChannelMessenger;
class MethodChannel;

// Host end of "merlowave/app_links": holds the link this start was given until the library
// asks for it ("initialLink"), then hands it each link a later start forwards ("link"). Links
// that arrive before the library asked are kept (the newest few) and sent right after.
class AppLinksHost : public QObject {
    Q_OBJECT
public:
    static constexpr int maxQueued = 8;
    AppLinksHost(ChannelMessenger *messenger, QString launchLink, QObject *parent = nullptr);

    void deliver(const QString &link);
    bool libraryListening() const { return m_listening; }

private:
    MethodChannel *m_channel;
    QString m_launchLink;
    QStringList m_queued;
    bool m_listening = false;
};
