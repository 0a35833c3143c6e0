/*
 * Decides between open and restricted by fetching a few addresses at once and taking the first
 * success. A run in probe asks the target source for addresses, falls back to the built-in ones,
 * waits in anyReachable and then stores the time and the state. Callers that arrive during a run
 * share its result. Since the service may be destroyed during a wait, the coroutines check a
 * QPointer before touching members again.
 */
#include "services/net_state/net_state_service.h"

#include "services/api/serial_queue.h"
#include "services/logger/log.h"
#include "utils/clock.h"

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <memory>

NetStateService::NetStateService(TargetSource targets, Clock *clock, Probe probe, QObject *parent)
    : QObject(parent)
    , m_targets(std::move(targets))
    , m_clock(clock)
    , m_probe(probe ? std::move(probe) : Probe(&NetStateService::defaultNetProbe))
{ }

QString NetStateService::name(NetState state)
{
    return state == NetState::Open ? QStringLiteral("open") : QStringLiteral("restricted");
}

QString NetStateService::headerValue() const
{
    return name(m_state);
}

QStringList NetStateService::builtInTargets()
{
    const QString fromEnv = qEnvironmentVariable("MERLOWAVE_NET_PROBE_TARGETS");
    if (!fromEnv.trimmed().isEmpty())
        return fromEnv.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return { QStringLiteral("https://feeds.simplecast.com/"), QStringLiteral("https://feeds.megaphone.fm/") };
}

QCoro::Task<> NetStateService::probe()
{
    QPointer<NetStateService> self(this);
    if (m_running) {
        co_await qCoro(this, &NetStateService::probeFinished);
        co_return;
    }
    m_running = true;
    co_await runProbe();
    if (!self)
        co_return;
    // Cleared before the signal, so a waiter resumed by it finds no run in progress and can start
    // a new one.
    m_running = false;
    Q_EMIT probeFinished();
}

QCoro::Task<> NetStateService::probeIfStale()
{
    // An age of exactly 600,000 ms already counts as stale.
    if (m_lastProbeMs && m_clock->monotonicMs() - *m_lastProbeMs < staleAfterMs)
        co_return;
    co_await probe();
}

QCoro::Task<> NetStateService::runProbe()
{
    QPointer<NetStateService> self(this);
    QStringList targets;
    try {
        if (m_targets)
            targets = co_await m_targets();
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("Load net probe targets failed: ") + QString::fromUtf8(e.what()));
        // A failed source is treated like an empty list, so the built-in addresses are still
        // tried.
        targets.clear();
    }
    if (!self)
        co_return;
    if (targets.isEmpty())
        targets = builtInTargets();
    const bool reachable = co_await anyReachable(targets);
    if (!self)
        co_return;
    // Set after the waits, so age counts from the end of a run. A restricted outcome counts as a
    // completed probe too.
    m_lastProbeMs = m_clock->monotonicMs();
    const NetState next = reachable ? NetState::Open : NetState::Restricted;
    if (next != m_state) {
        Log::info(QStringLiteral("Net state flipped ") + name(m_state) + QStringLiteral(" -> ") + name(next)
            + QStringLiteral(" (targets=%1)").arg(targets.size()));
        // Changed after the log line, which still needs the old name, and before the signal, so
        // slots read the new value.
        m_state = next;
        Q_EMIT stateChanged();
    }
}

namespace {
// Held by shared_ptr because slower probes still write to it after anyReachable has returned.
struct ProbeRun {
    int remaining = 0;
    bool reachable = false;
    AsyncEvent done;
};

QCoro::Task<> probeOne(NetStateService::Probe probe, QUrl url, std::shared_ptr<ProbeRun> run)
{
    bool ok = false;
    try {
        ok = co_await probe(url, NetStateService::probeTimeout);
    } catch (...) {
        ok = false; // a failing probe counts as not reachable
    }
    if (ok)
        run->reachable = true;
    // A success ends the wait at once; otherwise the last failure does. With three targets all
    // failing, remaining goes 2, 1, 0 and the third sets the event.
    if (ok || --run->remaining == 0)
        run->done.set();
}
} // namespace

QCoro::Task<bool> NetStateService::anyReachable(QStringList targets)
{
    auto run = std::make_shared<ProbeRun>();
    run->remaining = targets.size();
    // Without this return, no probe would exist to set the event and the wait would never end.
    if (targets.isEmpty())
        co_return false;
    // All at once; the first that answers decides, the rest finish unheeded.
    for (const QString &target : std::as_const(targets))
        probeOne(m_probe, QUrl(target), run);
    co_await run->done;
    co_return run->reachable;
}

QCoro::Task<bool> NetStateService::defaultNetProbe(QUrl url, std::chrono::milliseconds timeout)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        co_return false;
    // Declared before the reply, so it is destroyed after the reply's deleter has run.
    auto nam = std::make_shared<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "merlowave/1.0");
    request.setRawHeader("Range", "bytes=0-1");
    request.setRawHeader("Accept", "*/*");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(timeout.count()));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(nam->get(request), [](QNetworkReply *r) {
        // Disconnected first because abort emits finished.
        r->disconnect();
        r->abort();
        r->deleteLater();
    });
    QNetworkReply *raw = reply.get();
    {
        AsyncEvent answered;
        // Declared after the event, so it is destroyed first and takes the connections with it
        // before the event they refer to goes.
        QObject context;
        // Any status line means reachable; stop as soon as one has arrived.
        QObject::connect(raw, &QNetworkReply::metaDataChanged, &context, [&answered] { answered.set(); });
        // Covers requests that end without headers, such as a refused connection or a timeout.
        QObject::connect(raw, &QNetworkReply::finished, &context, [&answered] { answered.set(); });
        co_await answered;
    }
    // A 404 has a status code and so counts as reachable; a failed connection has none.
    co_return raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}
