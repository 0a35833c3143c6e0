#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <optional>

class ChannelMessenger;
class MethodChannel;

// The links that open the application: the one it was started with, and each one handed to a
// later start while it runs.
class AppLinkSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The launch link, or none; throws when it cannot be read.
    virtual QCoro::Task<std::optional<QUrl>> initialLink() = 0;

Q_SIGNALS:
    void linkReceived(const QUrl &uri);
    void streamError(const QString &error);
};

// Over the host's "merlowave/app_links" channel: "initialLink" asks for the launch link (a text
// or null); the host calls "link" with each later one, but only after that question, so no link
// is sent before anyone listens.
class ChannelAppLinkSource : public AppLinkSource {
    Q_OBJECT
public:
    static constexpr qsizetype maxLinkLength = 8 * 1024;
    explicit ChannelAppLinkSource(ChannelMessenger *messenger, QObject *parent = nullptr);
    QCoro::Task<std::optional<QUrl>> initialLink() override;

private:
    MethodChannel *m_channel;
};
