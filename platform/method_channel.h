#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

// Named method channels between the App library and the host. Both ends live in one
// process; a call is always delivered asynchronously (queued on the receiver's thread), so
// neither side can rely on re-entrancy, just as across a real engine boundary.

struct MethodResult {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QVariant value;        // Success
    QString errorCode;     // Error
    QString errorMessage;  // Error
    QVariant errorDetails; // Error

    static MethodResult success(const QVariant &value = {});
    static MethodResult error(const QString &code, const QString &message = {},
                              const QVariant &details = {});
    static MethodResult notImplemented();

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }
};

using MethodReply = std::function<void(const MethodResult &)>;
using MethodCallHandler =
    std::function<void(const QString &method, const QVariant &arguments, const MethodReply &reply)>;

class ChannelMessenger;

enum class ChannelSide { Library, Host };

class MethodChannel : public QObject {
    Q_OBJECT
public:
    MethodChannel(ChannelMessenger *messenger, const QString &name, ChannelSide side,
                  QObject *parent = nullptr);
    ~MethodChannel() override;

    QString name() const { return m_name; }
    ChannelSide side() const { return m_side; }

    // One handler per end; a later one replaces the earlier. Null answers not-implemented.
    void setMethodCallHandler(MethodCallHandler handler);

    // Calls the other end. The callback (optional) runs on this end's thread, exactly once,
    // unless this channel object is destroyed first. No handler on the other end:
    // not-implemented.
    void invokeMethod(const QString &method, const QVariant &arguments = {},
                      MethodReply callback = {});

private:
    friend class ChannelMessenger;
    void dispatch(const QString &method, const QVariant &arguments, const MethodReply &reply);

    QPointer<ChannelMessenger> m_messenger;
    QString m_name;
    ChannelSide m_side;
    MethodCallHandler m_handler;
};

// Pairs the library's and the host's end of each named channel.
class ChannelMessenger : public QObject {
    Q_OBJECT
public:
    explicit ChannelMessenger(QObject *parent = nullptr);
    ~ChannelMessenger() override;

    MethodChannel *end(const QString &name, ChannelSide side) const;

private:
    friend class MethodChannel;
    void attach(MethodChannel *channel);
    void detach(MethodChannel *channel);
    QHash<QString, QPointer<MethodChannel>> m_library;
    QHash<QString, QPointer<MethodChannel>> m_host;
};
