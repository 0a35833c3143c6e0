#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AudioPlayerService;
class KeyValueStore;
class PlayQueueService;

enum class MinorModeDisableAttemptStatus { ready, success, incorrect, locked };

struct MinorModeDisableAttemptResult {
    MinorModeDisableAttemptStatus status = MinorModeDisableAttemptStatus::ready;
    int failedAttempts = 0;
    std::optional<qint64> lockedUntilMs; // only with `locked`, milliseconds since the epoch

    std::optional<QDateTime> lockedUntil() const
    {
        if (!lockedUntilMs)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(*lockedUntilMs);
    }
};

// The device-wide minor-mode switch, its PIN and the lock-out after wrong PINs, all kept in
// the key-value store without a user suffix. It filters nothing itself: every feature that
// behaves differently reads isEnabled.
class MinorModeService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY hasPinChanged)
    Q_PROPERTY(bool isPromptSuppressed READ isPromptSuppressed NOTIFY isPromptSuppressedChanged)
public:
    static inline const QString enabledKey = QStringLiteral("minor_mode.enabled.v1");
    static inline const QString pinHashKey = QStringLiteral("minor_mode.pin_hash.v1");
    static inline const QString promptSuppressedKey = QStringLiteral("minor_mode.prompt_suppressed.v1");
    static inline const QString attemptsKey = QStringLiteral("minor_mode.disable_attempts.v1");
    static inline const QString lockedUntilKey = QStringLiteral("minor_mode.disable_locked_until.v1");
    // When the last wrong PIN came: a lock-out is measured from it, so editing the stored end
    // or moving the clock back cannot shorten it.
    static inline const QString lastFailureKey = QStringLiteral("minor_mode.last_failure_at.v1");

    // Wall time for what is stored; a monotonic time so that a clock moved forward while the
    // app runs does not end a lock-out early.
    struct Clock {
        std::function<qint64()> wallMs;
        std::function<qint64()> monotonicMs;
    };
    static Clock systemClock();

    explicit MinorModeService(KeyValueStore *store, Clock clock = systemClock(), QObject *parent = nullptr);

    // Reads the stored flags; a switch without a PIN counts as off.
    void onInit();

    bool isEnabled() const { return m_enabled; }
    bool hasPin() const { return m_hasPin; }
    bool isPromptSuppressed() const { return m_promptSuppressed; }
    // Minor mode off and the launch prompt not declined for good.
    Q_INVOKABLE bool shouldPromptOnLaunch() const { return !m_enabled && !m_promptSuppressed; }

    // Exactly four ASCII digits, nothing around them.
    static bool isValidPin(const QString &pin);
    static QString hashPin(const QString &pin);
    // The lock-out that the given failure number earns, in seconds (0 for the first three).
    static int lockoutSecondsFor(int failures);
    // Minutes the lock-out toast names: whole seconds left / 60, rounded up, held in [1, 60].
    static int lockoutMinutes(std::optional<qint64> lockedUntilMs, qint64 nowMs);

    bool enableWithPin(const QString &pin);
    MinorModeDisableAttemptResult disableWithPin(const QString &pin);
    MinorModeDisableAttemptResult readDisableAttemptState();
    void setPromptSuppressed();

    qint64 nowMs() const { return m_clock.wallMs(); }

Q_SIGNALS:
    void isEnabledChanged();
    void hasPinChanged();
    void isPromptSuppressedChanged();

private:
    bool readFlag(const QString &key) const;
    qint64 readInteger(const QString &key) const;
    QString storedPinHash() const;
    bool matchesStoredPin(const QString &pin) const;
    MinorModeDisableAttemptResult registerDisableFailure();
    void clearAttempts();
    void setEnabledFlag(bool on);

    KeyValueStore *m_store;
    Clock m_clock;
    bool m_enabled = false;
    bool m_hasPin = false;
    bool m_promptSuppressed = false;
    // This run's monotonic time of the last failure, with the count it belongs to.
    std::optional<qint64> m_failureMonotonicMs;
    int m_failureMonotonicCount = 0;
};

// Takes explicit content out of playback the moment minor mode is switched on: stops an
// explicit episode that is playing and drops the queue's explicit entries. Either may be absent.
QCoro::Task<> sweepExplicitPlayback(AudioPlayerService *player, PlayQueueService *queue);
