/*
 * Replaces the running process, either by starting a detached one or by ending with a code that
 * tells a parent script to start the program again. relaunch() chooses the way and notes a
 * handover in handedToParent(), which exitCode() reads once the event loop has returned.
 * takeMarker() is the new process's side of a detached start. tryRestartApp() goes through the
 * replaceable restartAppImpl() and reduces the outcome to a bool.
 */
#include "services/app_reset/app_restart.h"

#include "services/logger/log.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <exception>

using namespace Qt::StringLiterals;

namespace AppRestart {

namespace {
// 0 means that nothing was handed over; it cannot clash with a real code, as parentRestartCode()
// accepts only 3 to 125.
int &handedToParent()
{
    static int code = 0;
    return code;
}

// The parent's restart code, or 0 without a parent that restarts (or with a code that could be
// taken for a crash or a shell's own).
int parentRestartCode()
{
    bool ok = false;
    const int code = qEnvironmentVariable(parentRestartVariable.toLatin1().constData()).trimmed().toInt(&ok);
    // "75" gives 75; "2", "126", "abc" and an unset variable give 0.
    return ok && code >= 3 && code <= 125 ? code : 0;
}
} // namespace

int exitCode(int code)
{
    return handedToParent() != 0 ? handedToParent() : code;
}

RestartOutcome relaunch(const Launch &launch)
{
    // An exit code cannot carry a program, arguments or a folder, so a launch that names one of
    // them is started here even under such a parent.
    if (const int parentCode = parentRestartCode(); parentCode != 0 && launch.program.isEmpty()
        && launch.arguments.isEmpty() && launch.workingDirectory.isEmpty()) {
        handedToParent() = parentCode;
        // The zero timer lets the caller receive the outcome before the event loop quits.
        if (launch.quitAfterStart && QCoreApplication::instance())
            QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
        return RestartOutcome::accepted();
    }
    const QString program
        = launch.program.isEmpty() ? QCoreApplication::applicationFilePath() : launch.program;
    if (program.isEmpty())
        return RestartOutcome::rejected(u"no-program"_s, u"the program's path is unknown"_s);
    QProcess process;
    process.setProgram(program);
    process.setArguments(launch.arguments);
    if (!launch.workingDirectory.isEmpty())
        process.setWorkingDirectory(launch.workingDirectory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The marker goes into the copy meant for the new process; this process's own environment
    // stays as it is.
    environment.insert(markerVariable, QString::number(QCoreApplication::applicationPid()));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    // On failure no quit has been queued, so the running app stays up.
    if (!process.startDetached(&pid))
        return RestartOutcome::failed(process.errorString());
    if (launch.quitAfterStart && QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    return RestartOutcome::accepted();
}

qint64 takeMarker()
{
    const QByteArray value = qgetenv(markerVariable.toLatin1().constData());
    qunsetenv(markerVariable.toLatin1().constData());
    bool ok = false;
    const qint64 pid = value.trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

} // namespace AppRestart

RestartAppImpl &restartAppImpl()
{
    static RestartAppImpl impl
        = []() -> QCoro::Task<RestartOutcome> { co_return AppRestart::relaunch(AppRestart::Launch {}); };
    return impl;
}

QCoro::Task<bool> tryRestartApp()
{
    try {
        // A copy, so the callable outlasts the wait even if restartAppImpl() is given another one
        // meanwhile.
        const RestartAppImpl impl = restartAppImpl();
        if (!impl) {
            Log::warning(u"Restart failed: no restart available"_s);
            co_return false;
        }
        const RestartOutcome outcome = co_await impl();
        switch (outcome.kind) {
        case RestartOutcome::Kind::Accepted:
            co_return true;
        case RestartOutcome::Kind::Rejected:
            Log::warning(u"Restart rejected: code="_s + outcome.code + u" message="_s + outcome.message);
            co_return false;
        case RestartOutcome::Kind::Failed:
            Log::warning(u"Restart failed: "_s + outcome.message);
            co_return false;
        }
    } catch (const std::exception &e) {
        Log::warning(u"Restart failed: "_s + QString::fromUtf8(e.what()));
    } catch (...) {
        Log::warning(u"Restart failed"_s);
    }
    co_return false;
}
