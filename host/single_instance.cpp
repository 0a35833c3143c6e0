/*
 * Keeps one running instance per directory and hands the arguments of later starts to it. claim
 * first tries the local socket, where a message is one line of JSON and the reply is one word. If
 * nobody listens there, the file lock decides who may replace the left-over socket and listen. The
 * lock is then kept until destruction, so a socket file alone proves nothing. Received arguments
 * go through checkArguments again before they are emitted.
 */
#include "single_instance.h"

#include "app/app_config.h"
#include "services/links/podcast_link_target.h"
#include "services/logger/log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Compact JSON escapes line breaks inside strings, so the added newline is the only one and marks
// the end of the message for canReadLine.
QByteArray encode(const QStringList &arguments)
{
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    message.append('\n');
    return message;
}

// The other end of a connected local socket runs as this user.
bool peerIsThisUser(qintptr descriptor)
{
    // The kernel supplies these credentials, not the peer. If they cannot be read, the peer counts
    // as another user.
    ucred cred {};
    socklen_t length = sizeof cred;
    return getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0
        && cred.uid == ::geteuid();
}

} // namespace

bool SingleInstance::isAppLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    if (url.scheme() == "merlowave"_L1)
        return true;
    return url.scheme() == "https"_L1 && PodcastLinks::tryParse(url, AppConfig::shareLinkBase()).has_value();
}

bool SingleInstance::actsOn(const QString &argument)
{
    // Strict mode rejects malformed text instead of repairing it into a link. The sign-in scheme
    // is accepted here but is not an app link.
    const QUrl url(argument, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == "merlowave-auth"_L1 || isAppLink(url));
}

// On an error, forward may already hold the arguments that came before the offending one, so error
// must be looked at first. Arguments that are not acted on are only counted.
SingleInstance::Arguments SingleInstance::checkArguments(const QStringList &arguments)
{
    Arguments result;
    if (arguments.size() > maxArguments) {
        result.error = u"%1 arguments; at most %2 are taken"_s.arg(arguments.size()).arg(maxArguments);
        return result;
    }
    for (const QString &argument : arguments) {
        if (argument.toUtf8().size() > maxArgumentBytes) {
            result.error = u"an argument of %1 bytes; at most %2 are taken"_s.arg(argument.toUtf8().size())
                               .arg(maxArgumentBytes);
            return result;
        }
        if (actsOn(argument))
            result.forward.append(argument);
        else
            ++result.ignored;
    }
    // Measured on the encoded form, with its quotes, brackets, escapes and newline, since that is
    // what the receiver's size limit applies to.
    if (encode(result.forward).size() > maxMessageBytes)
        result.error = u"the arguments come to more than %1 bytes"_s.arg(maxMessageBytes);
    return result;
}

QString SingleInstance::checkPrivateFolder(const QString &path, bool create)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st { };
    // lstat does not follow a symbolic link, so a link standing in for the folder fails the folder
    // test below.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT || !create)
            return u"%1 cannot be read: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        // EEXIST means another start made it in the meantime. The second lstat then puts whatever
        // is there through the same checks.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return u"%1 cannot be made: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        if (::lstat(native.constData(), &st) != 0)
            return u"%1 cannot be read: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!S_ISDIR(st.st_mode))
        return u"%1 is not a folder"_s.arg(path);
    if (st.st_uid != ::geteuid())
        return u"%1 belongs to another user"_s.arg(path);
    // Any permission bit for group or others is enough to refuse: 0750 leaves 0050, while 0700
    // leaves 0.
    if ((st.st_mode & 0077) != 0)
        return u"%1 is open to other users (mode %2; it must be 700)"_s.arg(path).arg(
            st.st_mode & 0777, 3, 8, QLatin1Char('0'));
    return {};
}

SingleInstance::Location SingleInstance::defaultLocation()
{
    // An unusable runtime folder is only logged and the cache folder tried instead; a problem
    // there is returned to the caller.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString problem = checkPrivateFolder(runtime, false);
        if (problem.isEmpty())
            return { runtime, {} };
        Log::warning(u"[Host] runtime folder not used for the single-instance socket: "_s + problem);
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return { {}, u"no cache folder for the single-instance socket"_s };
    // mkpath made only the parent. This last folder is left to checkPrivateFolder, which creates
    // it with mode 0700.
    const QString folder = QDir(cache).filePath(cacheFolderName);
    const QString problem = checkPrivateFolder(folder, true);
    if (!problem.isEmpty())
        return { {}, problem };
    return { folder, {} };
}

SingleInstance::SingleInstance(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_directory(directory)
    , m_socketPath(QDir(directory).filePath(socketFileName))
{ }

SingleInstance::~SingleInstance()
{
    // Closing removes the socket file; the lock goes after it, so no later start can have
    // taken the name in between.
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

SingleInstance::Outcome SingleInstance::claim(const QStringList &arguments, const Timing &timing)
{
    if (m_server)
        return Outcome::Running;
    // The path needs room for a closing zero byte: with the 108 bytes Linux gives sun_path, 107
    // fit and 108 do not.
    if (m_socketPath.toLocal8Bit().size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
        m_error = u"the socket path %1 is too long"_s.arg(m_socketPath);
        return Outcome::Failed;
    }
    const QByteArray message = encode(arguments);
    const QDeadlineTimer window(timing.connectWindowMs);
    for (;;) {
        // The window limits connecting only; the answer has its own time. At least 1 ms is passed,
        // so an expired window still gets a real attempt.
        switch (send(message, int(std::max<qint64>(window.remainingTime(), 1)), timing.answerMs)) {
        case Send::Delivered:
            return Outcome::Forwarded;
        case Send::NoAnswer:
            m_error = u"Merlowave is running but did not answer"_s;
            return Outcome::Failed;
        case Send::Refused:
            m_error = u"Merlowave is running but refused the arguments"_s;
            return Outcome::Failed;
        case Send::NobodyListening:
            // Whoever holds the lock is running or about to listen; holding it ourselves,
            // the socket is known to be left over, so its name may be taken.
            if (takeLock()) {
                QLocalServer::removeServer(m_socketPath);
                return listen() ? Outcome::Running : Outcome::Failed;
            }
            break;
        case Send::Busy:
            break; // a time-out or a full queue: alive, never stale
        }
        // Tested after an attempt, so even a window of 0 tries once.
        if (window.hasExpired()) {
            m_error = u"Merlowave is running but cannot be reached"_s;
            return Outcome::Failed;
        }
        QThread::msleep(ulong(timing.retryMs));
    }
}

SingleInstance::Send SingleInstance::send(const QByteArray &message, int connectMs, int answerMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(connectMs)) {
        const auto error = socket.error();
        // A missing socket file, or one that nothing listens on, is the only sign that lets claim
        // go for the lock.
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
            ? Send::NobodyListening
            : Send::Busy;
    }
    // Nothing (a sign-in code least of all) goes to a listener of another user.
    if (!peerIsThisUser(socket.socketDescriptor()))
        return Send::Refused;
    // A stopped or busy instance still has the connection queued by the system: its answer
    // comes when it runs again.
    const QDeadlineTimer answer(answerMs);
    // Writing and waiting for the reply share one deadline. A wait that fails before it has passed
    // means the other side broke off, which counts as a refusal.
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(std::max<qint64>(answer.remainingTime(), 1))))
            return answer.hasExpired() ? Send::NoAnswer : Send::Refused;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(int(std::max<qint64>(answer.remainingTime(), 1))))
            return answer.hasExpired() ? Send::NoAnswer : Send::Refused;
    }
    return socket.readLine().startsWith("ok") ? Send::Delivered : Send::Refused;
}

// On success the lock stays held, and a claim that follows finds it already taken by this object.
bool SingleInstance::waitForPrevious(int timeoutMs, int retryMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!takeLock()) {
        if (deadline.hasExpired()) {
            Log::warning(u"[Host] the instance before the restart still runs; handing over to it"_s);
            return false;
        }
        // The minimum of 1 ms keeps a retry time of 0 from spinning, and a negative one from
        // becoming a huge unsigned pause.
        QThread::msleep(ulong(std::max(retryMs, 1)));
    }
    return true;
}

bool SingleInstance::takeLock()
{
    // A flock belongs to the open file, not the process: opening the file again here would
    // conflict with our own lock.
    if (m_lockFd >= 0)
        return true;
    // Held for the life of the running instance and released by the system however it
    // ends; close-on-exec, so a program it starts never keeps it.
    const QByteArray path = QFile::encodeName(QDir(m_directory).filePath(lockFileName));
    // With O_NOFOLLOW, a symbolic link under this name makes the open fail. Any failure here looks
    // to callers just like a lock held elsewhere.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        m_error = u"the single-instance socket cannot be made: "_s + m_server->errorString();
        delete m_server;
        // claim takes a non-null m_server to mean that this instance is running, so a failed
        // server must not remain.
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket->socketDescriptor())) {
            Log::warning(u"[Host] single-instance connection from another user dropped"_s);
            socket->abort();
            continue;
        }
        // One byte over the limit lets an overlong line show itself: the buffer can exceed
        // maxMessageBytes without a newline, and the connection is dropped below.
        socket->setReadBufferSize(maxMessageBytes + 1);
        // A client that says nothing is dropped.
        QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A message may arrive in pieces; until its newline is there, wait for the next
            // readyRead.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > maxMessageBytes)
                    socket->abort();
                return;
            }
            const QJsonDocument doc = QJsonDocument::fromJson(socket->readLine());
            QStringList received;
            for (const QJsonValue &v : doc.array()) {
                if (v.isString())
                    received.append(v.toString());
            }
            const Arguments arguments = checkArguments(received);
            // For anything but an array the loop above ran over nothing, so the type is tested
            // here. An empty array is accepted and emits an empty list.
            if (!doc.isArray() || !arguments.error.isEmpty()) {
                socket->write("refused\n");
                // Unlike abort, this lets the pending reply go out before closing.
                socket->disconnectFromServer();
                return;
            }
            // The answer first: whatever the arguments start runs after the sender is free.
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            // The queued call owns its copy of the list and is dropped if this object is destroyed
            // first.
            QMetaObject::invokeMethod(
                this, [this, forward = arguments.forward] { Q_EMIT argumentsReceived(forward); },
                Qt::QueuedConnection);
        });
    }
}
