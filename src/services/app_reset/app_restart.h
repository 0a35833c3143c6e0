#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>

// Relaunching the app: a new process of the same program is started, and the running one
// quits. The new process waits for the old one to let go of the single-instance lock before it
// claims it (see SingleInstance::waitForPrevious in host/), so two never run side by side.
//
//   if (!co_await tryRestartApp())
//       ... ask the user to restart by hand ...
//
// From the host, or anywhere else: the same call. Tests replace restartAppImpl.
struct RestartOutcome {
    enum class Kind { Accepted, Rejected, Failed };
    Kind kind = Kind::Failed;
    QString code; // a refusal's code
    QString message; // a refusal's message, or why it failed
    static RestartOutcome accepted() { return { Kind::Accepted, {}, {} }; }
    static RestartOutcome rejected(QString code, QString message)
    {
        return { Kind::Rejected, std::move(code), std::move(message) };
    }
    static RestartOutcome failed(QString message) { return { Kind::Failed, {}, std::move(message) }; }
};

namespace AppRestart {
// The environment variable the new process finds: the old process's id.
inline const QString markerVariable = QStringLiteral("MERLOWAVE_RESTARTED_FROM");
// Set by a script that runs the program and starts it again when it ends with this code
// (scripts/run_demo): a restart is then handed to it, so nothing outlives the script's run.
inline const QString parentRestartVariable = QStringLiteral("MERLOWAVE_RESTART_EXIT_CODE");

struct Launch {
    QString program; // empty: this program
    QStringList arguments;
    QString workingDirectory; // empty: the current one
    bool quitAfterStart = true; // the old process quits once the new one is started
};

// The platform's restart: starts `launch` detached with the marker set, then quits this
// process on the next turn of the event loop. Refused (code "no-program") when there is no
// program to start, failed when it cannot be started. A plain restart of this program under a
// parent that restarts it (parentRestartVariable) starts nothing: the process quits and ends
// with the parent's code (exitCode).
RestartOutcome relaunch(const Launch &launch);

// The code this process ends with when its event loop returned `code`: the parent's restart
// code once a restart was handed to it, else `code`.
int exitCode(int code);

// Reads and removes the marker from this process's environment, so nothing this process
// starts inherits it. The old process's id, or 0 when this start is no restart.
qint64 takeMarker();
} // namespace AppRestart

using RestartAppImpl = std::function<QCoro::Task<RestartOutcome>()>;

// The process-wide relaunch that tryRestartApp uses; by default AppRestart::relaunch of this
// program without arguments.
RestartAppImpl &restartAppImpl();

// Relaunches the app through restartAppImpl: true when it was accepted (this process is being
// replaced), false after a refusal or a failure (logged). Never throws.
QCoro::Task<bool> tryRestartApp();
