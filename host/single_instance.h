#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

// One Merlowave per user session. A second start (the browser handing over a
// "merlowave-auth:" callback, or the user launching it again) forwards its arguments to the
// running instance over a user-only local socket and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxMessageBytes = 64 * 1024;

    // The socket of the current user (XDG_RUNTIME_DIR when set).
    static QString defaultServerName();

    explicit SingleInstance(const QString &serverName = defaultServerName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when a running instance took the arguments.
    bool forwardToRunning(const QStringList &arguments, int timeoutMs = 3000) const;
    // Becomes the running instance; false when the socket cannot be made.
    bool listen();

Q_SIGNALS:
    // Arguments of a later start (empty: the user just launched it again).
    void argumentsReceived(const QStringList &arguments);

private:
    void accept();
    QString m_name;
    QLocalServer *m_server = nullptr;
};
