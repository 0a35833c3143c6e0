#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

// One Merlowave per user. A second start (the browser handing over a "merlowave-auth:"
// callback, a "merlowave:" link, or the user launching it again) forwards its arguments to
// the running instance over a local socket in a user-only folder and exits. It becomes the
// running instance only when nobody listens on that socket.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxMessageBytes = 64 * 1024;
    static constexpr int maxArguments = 32;
    static constexpr qint64 maxArgumentBytes = 8 * 1024;
    static inline const QString socketFileName = QStringLiteral("merlowave.sock");
    static inline const QString lockFileName = QStringLiteral("merlowave.lock");
    // The folder made under the user's cache folder when there is no runtime folder.
    static inline const QString cacheFolderName = QStringLiteral("merlowave-instance");

    struct Arguments {
        QStringList forward; // what the running instance acts on
        int ignored = 0; // arguments it would not act on, dropped
        QString error; // set: too many or too large; nothing may be sent
    };
    // Only the app's own links are handed over (the program has no options of its own; Qt's
    // are taken off by the application object first).
    static Arguments checkArguments(const QStringList &arguments);
    static bool actsOn(const QString &argument);
    // A link the app opens: merlowave:, or a web share link of the app's own (the https form
    // "Copy link" gives). Sign-in callbacks are not among them.
    static bool isAppLink(const QUrl &url);

    struct Location {
        QString directory;
        QString error; // set: no private folder could be had
    };
    // XDG_RUNTIME_DIR when it is a private folder of this user, else `cacheFolderName` under
    // the user's cache folder, made with mode 0700.
    static Location defaultLocation();
    // Empty when `path` is a real folder (not a link) owned by this user that no one else
    // may enter; else why not. With `create`, a missing folder is made with mode 0700.
    static QString checkPrivateFolder(const QString &path, bool create);

    struct Timing {
        int connectWindowMs = 5000; // keeps trying to reach a running instance this long
        int answerMs = 10000; // waits this long for it to acknowledge
        int retryMs = 100;
    };
    enum class Outcome { Forwarded, Running, Failed };

    explicit SingleInstance(const QString &directory, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Hands `arguments` (checked ones) to the running instance, or becomes it when nobody
    // listens. Failed when an instance is alive but cannot be reached or did not answer:
    // the caller must not start a second one.
    Outcome claim(const QStringList &arguments, const Timing &timing);
    Outcome claim(const QStringList &arguments) { return claim(arguments, Timing {}); }
    // A start made by a restart (AppRestart::takeMarker() gave an id): waits up to `timeoutMs`
    // for the instance that started it to let go of the lock, keeping the lock from then on.
    // False when it was still held at the end; claim() then hands over to whoever holds it,
    // as for any second start, so two never run at once.
    bool waitForPrevious(int timeoutMs, int retryMs = 50);
    QString errorString() const { return m_error; }
    QString socketPath() const { return m_socketPath; }

Q_SIGNALS:
    // Arguments of a later start (empty: the user just launched it again), emitted after the
    // start that sent them has its answer.
    void argumentsReceived(const QStringList &arguments);

private:
    enum class Send { Delivered, NobodyListening, Busy, NoAnswer, Refused };
    Send send(const QByteArray &message, int connectMs, int answerMs);
    bool takeLock();
    bool listen();
    void accept();

    QString m_directory;
    QString m_socketPath;
    QString m_error;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
};
