#pragma once

#include <QObject>
#include <functional>

class ChannelMessenger;
class MethodChannel;

// The host's application menu: "openAboutPage" runs the About opener that the shell
// installs (no opener, e.g. during onboarding: nothing happens). Every call is answered
// with an empty reply.
class MacosMenuChannelService : public QObject {
    Q_OBJECT
public:
    explicit MacosMenuChannelService(ChannelMessenger *messenger, QObject *parent = nullptr);

    // Installs the call handler; returns at once.
    void init();
    void setAboutOpener(std::function<void()> opener) { m_openAbout = std::move(opener); }
    MethodChannel *channel() const { return m_channel; }

private:
    MethodChannel *m_channel;
    std::function<void()> m_openAbout;
};
