#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class Clock;

enum class NetState { Open, Restricted };

// Whether public podcast hosts are reachable from this network, found by probing a few
// addresses in parallel. Its name ("open"/"restricted") goes out as X-Net-State.
class NetStateService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString headerValue READ headerValue NOTIFY stateChanged)
    Q_PROPERTY(bool restricted READ isRestricted NOTIFY stateChanged)
public:
    static constexpr std::chrono::milliseconds probeTimeout { 3000 };
    static constexpr qint64 staleAfterMs = 600'000;

    // The backend's probe addresses (PodcastApi::listNetProbeTargets).
    using TargetSource = std::function<QCoro::Task<QStringList>()>;
    // Checks one address within the time limit: true when anything answered.
    using Probe = std::function<QCoro::Task<bool>(QUrl, std::chrono::milliseconds)>;

    NetStateService(TargetSource targets, Clock *clock, Probe probe = {}, QObject *parent = nullptr);

    NetState state() const { return m_state; }
    bool isRestricted() const { return m_state == NetState::Restricted; }
    QString headerValue() const;
    static QString name(NetState state);

    // One run at a time: a call while one runs waits for that run.
    QCoro::Task<> probe();
    // Probes only when the last completed probe is at least 600 s old (or there was none).
    QCoro::Task<> probeIfStale();

    // Used when the backend gives none (a setting; MERLOWAVE_NET_PROBE_TARGETS, comma-separated,
    // overrides it).
    static QStringList builtInTargets();
    // GET with "Range: bytes=0-1", no redirects followed; any HTTP answer means reachable.
    static QCoro::Task<bool> defaultNetProbe(QUrl url, std::chrono::milliseconds timeout);

Q_SIGNALS:
    void stateChanged();
    void probeFinished();

private:
    QCoro::Task<> runProbe();
    QCoro::Task<bool> anyReachable(QStringList targets);

    TargetSource m_targets;
    Clock *m_clock;
    Probe m_probe;
    NetState m_state = NetState::Restricted;
    std::optional<qint64> m_lastProbeMs; // monotonic
    bool m_running = false;
};
