// --watch-frames <ms>: after every other step, counts the frames the window draws in that
// span and prints "watch-frames: N frames in MS ms" (a settled page should draw none).
#include "../scenario.h"

#include "app/render_choice.h"
#include "app/service_locator.h"
#include "auth_client/gotrue_client.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <functional>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// The process's user and system time, all threads.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto s = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

double residentMb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

class WatchFramesScenario : public RouteShot::Scenario {
public:
    // Named to come last: its step runs after every other scenario's.
    WatchFramesScenario()
        : Scenario(u"watch-frames"_s)
    { }
    QList<QCommandLineOption> options() const override
    {
        return { { u"watch-frames"_s, u"count the frames drawn in this many ms before the picture"_s,
                     u"ms"_s },
            { u"watch-user"_s,
                u"with --watch-frames: signed in as this user of the demo backend (e.g. demo-password-user)"_s,
                u"id"_s },
            { u"watch-render"_s,
                u"with --watch-frames: \"program\" picks the renderer as the program does (else OpenGL)"_s,
                u"how"_s },
            { u"watch-after"_s,
                u"with --watch-frames: wait this many ms after the other steps before counting"_s, u"ms"_s,
                u"0"_s } };
    }

    // Before the window is made.
    bool prepare(RouteShot::Run &run) override
    {
        if (run.value(u"watch-render"_s) == u"program")
            RenderChoice::applyForThisMachine();
        return true;
    }

    void tabShown(RouteShot::Run &run) override { signIn(run); }

    // The demo backend's auth reads the user from the token's payload and does not check the
    // signature: a session with a token of its shape, adopted by the auth client, is a sign-in.
    static void signIn(RouteShot::Run &run)
    {
        const QString user = run.value(u"watch-user"_s);
        auto *client = ServiceLocator::instance().find<GoTrueClient>();
        if (user.isEmpty() || !client)
            return;
        const qint64 exp = QDateTime::currentSecsSinceEpoch() + 24 * 3600;
        const QByteArray payload = QJsonDocument(
            QJsonObject { { u"sub"_s, user }, { u"exp"_s, double(exp) }, { u"role"_s, u"authenticated"_s } })
                                       .toJson(QJsonDocument::Compact);
        const auto b64 = [](const QByteArray &b) {
            return QString::fromLatin1(
                b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        Session session;
        session.accessToken = b64(R"({"alg":"HS256","typ":"JWT"})") + u'.' + b64(payload) + u".sig"_s;
        session.expiresIn = 24 * 3600;
        session.expiresAt = exp;
        session.refreshToken = u"watch-refresh"_s;
        session.tokenType = u"bearer"_s;
        session.user.id = user;
        session.user.aud = u"authenticated"_s;
        client->adoptSession(session);
        RouteShot::settle(300);
    }

    void show(RouteShot::Run &run) override
    {
        if (!run.view)
            return;
        const int ms = std::clamp(run.value(u"watch-frames"_s).toInt(), 0, 60'000);
        // Taps (play, pause) come after the settle: what they start (a notice) may finish first.
        if (const int after = std::clamp(run.value(u"watch-after"_s).toInt(), 0, 60'000); after > 0) {
            QEventLoop pause;
            QTimer::singleShot(after, &pause, &QEventLoop::quit);
            pause.exec();
        }
        auto frames = std::make_shared<std::atomic<int>>(0);
        // Swaps happen on the render thread.
        const auto c = QObject::connect(
            run.view, &QQuickWindow::frameSwapped, run.view, [frames] { ++*frames; }, Qt::DirectConnection);
        const double cpuBefore = cpuSeconds();
        // A real wait: settle()'s processEvents loop never sleeps and would count its own spinning.
        QEventLoop wait;
        QTimer::singleShot(ms, &wait, &QEventLoop::quit);
        wait.exec();
        const double cpu = cpuSeconds() - cpuBefore;
        QObject::disconnect(c);
        QTextStream out(stdout);
        out << "watch-frames: " << frames->load() << " frames in " << ms << " ms\n";
        out << "watch-cpu-s: " << cpu << "\nwatch-rss-mb: " << residentMb() << "\n";
        // What may be asking for them: everything with a running animation or timer, over the
        // item tree (items made by loaders and views are not the QObject children of the root).
        if (frames->load() > 0 && qEnvironmentVariableIsSet("MERLOWAVE_WATCH_RUNNING")) {
            QSet<QObject *> seen;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                QList<QObject *> objects { item };
                objects += item->findChildren<QObject *>(Qt::FindDirectChildrenOnly);
                for (QObject *o : objects) {
                    if (seen.contains(o) || !o->property("running").toBool())
                        continue;
                    seen.insert(o);
                    QStringList chain;
                    for (QQuickItem *p = item; p && chain.size() < 10; p = p->parentItem())
                        chain << QString::fromLatin1(p->metaObject()->className()) + u':' + p->objectName()
                                + (p->isVisible() ? u""_s : u"(hidden)"_s);
                    out << "  running: " << o->metaObject()->className() << " in " << chain.join(u" < "_s)
                        << "\n";
                }
                for (QQuickItem *child : item->childItems())
                    walk(child);
            };
            walk(run.view->contentItem());
        }
    }
};

const RouteShot::Registrar<WatchFramesScenario> registrar;

} // namespace
