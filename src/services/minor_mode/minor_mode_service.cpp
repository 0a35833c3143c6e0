/*
 * Keeps the minor-mode switch in memory and in the key-value store, and decides whether a PIN may
 * turn it off. onInit loads the stored flags; afterwards each change writes the store first and
 * then emits its signal if the value differs. Turning off goes through readDisableAttemptState,
 * which works out any running lock-out, then the PIN check, then registerDisableFailure, which
 * raises the count and sets the next lock-out. With a null store, reads fall back to false, zero
 * or empty and writes are skipped.
 */
#include "minor_mode_service.h"

#include "services/audio/audio_player_service.h"
#include "services/queue/play_queue_service.h"
#include "services/storage/key_value_store.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonValue>
#include <QPointer>

#include <algorithm>

MinorModeService::Clock MinorModeService::systemClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return { [] { return QDateTime::currentMSecsSinceEpoch(); }, [timer] { return timer->elapsed(); } };
}

MinorModeService::MinorModeService(KeyValueStore *store, Clock clock, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_clock(std::move(clock))
{
    // nowMs calls wallMs unchecked, so a clock without it is replaced whole, including any
    // monotonicMs given with it. A clock lacking just monotonicMs is kept, and lock-outs then rest
    // on wall time.
    if (!m_clock.wallMs)
        m_clock = systemClock();
}

bool MinorModeService::readFlag(const QString &key) const
{
    if (!m_store)
        return false;
    const QJsonValue v = m_store->value(key);
    return v.isBool() && v.toBool();
}

qint64 MinorModeService::readInteger(const QString &key) const
{
    if (!m_store)
        return 0;
    const QJsonValue v = m_store->value(key);
    // A number and a decimal string such as " 42 " both count. Other types and unparsable text
    // give 0, which callers take as no failures or no lock-out.
    if (v.isDouble())
        return v.toInteger();
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

QString MinorModeService::storedPinHash() const
{
    if (!m_store)
        return {};
    const QJsonValue v = m_store->value(pinHashKey);
    return v.isString() ? v.toString().trimmed() : QString();
}

void MinorModeService::onInit()
{
    const bool hasPin = !storedPinHash().isEmpty();
    const bool enabled = hasPin && readFlag(enabledKey);
    const bool suppressed = readFlag(promptSuppressedKey);
    if (hasPin != m_hasPin) {
        m_hasPin = hasPin;
        Q_EMIT hasPinChanged();
    }
    setEnabledFlag(enabled);
    if (suppressed != m_promptSuppressed) {
        m_promptSuppressed = suppressed;
        Q_EMIT isPromptSuppressedChanged();
    }
}

bool MinorModeService::isValidPin(const QString &pin)
{
    if (pin.size() != 4)
        return false;
    return std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString MinorModeService::hashPin(const QString &pin)
{
    return QString::fromLatin1(QCryptographicHash::hash(pin.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool MinorModeService::matchesStoredPin(const QString &pin) const
{
    const QString stored = storedPinHash();
    // An empty stored hash matches no PIN. Letter case is ignored because the same hex digest can
    // be written in either case.
    return !stored.isEmpty() && stored.compare(hashPin(pin), Qt::CaseInsensitive) == 0;
}

int MinorModeService::lockoutSecondsFor(int failures)
{
    if (failures <= 3)
        return 0;
    if (failures == 4)
        return 60;
    if (failures == 5)
        return 300;
    if (failures == 6)
        return 900;
    return 3600;
}

int MinorModeService::lockoutMinutes(std::optional<qint64> lockedUntilMs, qint64 nowMs)
{
    if (!lockedUntilMs)
        return 1;
    // With 61,500 ms left this is 61 whole seconds, and (61 + 59) / 60 gives 2 minutes. With 500
    // ms left it is 0, which the clamp lifts to 1.
    const qint64 seconds = std::max<qint64>(0, (*lockedUntilMs - nowMs) / 1000);
    const qint64 minutes = (seconds + 59) / 60;
    return int(std::clamp<qint64>(minutes, 1, 60));
}

void MinorModeService::setEnabledFlag(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    Q_EMIT isEnabledChanged();
}

void MinorModeService::clearAttempts()
{
    m_failureMonotonicMs.reset();
    m_failureMonotonicCount = 0;
    if (!m_store)
        return;
    m_store->remove(attemptsKey);
    m_store->remove(lockedUntilKey);
    m_store->remove(lastFailureKey);
}

bool MinorModeService::enableWithPin(const QString &pin)
{
    if (!isValidPin(pin))
        return false;
    // The store is asked as well as m_hasPin, so a PIN saved earlier is not overwritten when this
    // runs before onInit. Once a PIN exists, it has to match; a new one is saved just the first
    // time.
    if (m_hasPin || !storedPinHash().isEmpty()) {
        if (!matchesStoredPin(pin))
            return false;
    } else {
        if (m_store)
            m_store->setValue(pinHashKey, hashPin(pin));
        if (!m_hasPin) {
            m_hasPin = true;
            Q_EMIT hasPinChanged();
        }
    }
    if (m_store)
        m_store->setValue(enabledKey, true);
    clearAttempts();
    setEnabledFlag(true);
    return true;
}

MinorModeDisableAttemptResult MinorModeService::disableWithPin(const QString &pin)
{
    const MinorModeDisableAttemptResult state = readDisableAttemptState();
    if (state.status == MinorModeDisableAttemptStatus::locked)
        return state; // neither checked nor counted
    // A malformed PIN, such as three digits, fails here and is counted like a wrong one.
    if (isValidPin(pin) && matchesStoredPin(pin)) {
        if (m_store)
            m_store->setValue(enabledKey, false);
        clearAttempts();
        setEnabledFlag(false);
        return { MinorModeDisableAttemptStatus::success, 0, std::nullopt };
    }
    return registerDisableFailure();
}

MinorModeDisableAttemptResult MinorModeService::registerDisableFailure()
{
    // Clamping before adding keeps a damaged stored count from going negative or overflowing int:
    // -5 becomes 0, so this failure is number 1.
    const int count = int(std::clamp<qint64>(readInteger(attemptsKey), 0, 1'000'000)) + 1;
    const qint64 now = nowMs();
    if (m_store) {
        m_store->setValue(attemptsKey, count);
        // Epoch milliseconds lie far below 2^53, so a double holds them exactly.
        m_store->setValue(lastFailureKey, double(now));
    }
    // The count is kept beside the monotonic time so that readDisableAttemptState can ignore that
    // time once the stored count no longer matches.
    m_failureMonotonicCount = count;
    m_failureMonotonicMs = m_clock.monotonicMs ? std::optional<qint64>(m_clock.monotonicMs()) : std::nullopt;
    const int seconds = lockoutSecondsFor(count);
    if (seconds == 0) {
        if (m_store)
            m_store->remove(lockedUntilKey);
        return { MinorModeDisableAttemptStatus::incorrect, count, std::nullopt };
    }
    const qint64 end = now + qint64(seconds) * 1000;
    if (m_store)
        m_store->setValue(lockedUntilKey, double(end));
    return { MinorModeDisableAttemptStatus::locked, count, end };
}

MinorModeDisableAttemptResult MinorModeService::readDisableAttemptState()
{
    // Takes the latest end that the stored value, the last failure and the monotonic clock
    // support, then caps it at one full step from now. For example, a fourth failure at 1,000,000
    // ms earns 60,000 ms; at 1,020,000 the end is 1,060,000, even if the stored end says
    // 1,010,000.
    const int count = int(std::clamp<qint64>(readInteger(attemptsKey), 0, 1'000'000));
    const qint64 now = nowMs();
    const qint64 stepMs = qint64(lockoutSecondsFor(count)) * 1000;
    const qint64 stored = readInteger(lockedUntilKey);
    qint64 end = stored;
    if (stepMs > 0) {
        // The end is measured from the last failure too; one in the future means the clock
        // went back, so the failure counts as now.
        qint64 lastFailure = readInteger(lastFailureKey);
        if (lastFailure > now) {
            lastFailure = now;
            if (m_store)
                m_store->setValue(lastFailureKey, double(now));
        }
        if (lastFailure > 0)
            end = std::max(end, lastFailure + stepMs);
        // Within this run the monotonic clock decides: a clock moved forward ends nothing.
        if (m_failureMonotonicMs && m_failureMonotonicCount == count && m_clock.monotonicMs) {
            // If the failure came at monotonic 5,000 and it is now 25,000, a 60,000 ms step leaves
            // 40,000, whatever the wall clock shows.
            const qint64 left = *m_failureMonotonicMs + stepMs - m_clock.monotonicMs();
            if (left > 0)
                end = std::max(end, now + left);
        }
    }
    // An end further away than the current step was edited or written under another clock.
    end = std::min(end, now + stepMs);
    // Below four failures stepMs is 0, so the cap is now itself and a leftover stored end locks
    // nothing.
    if (end > 0 && end > now) {
        if (end != stored && m_store)
            m_store->setValue(lockedUntilKey, double(end));
        return { MinorModeDisableAttemptStatus::locked, count, end };
    }
    // Just the expired end is removed. The count stays, so after the fourth failure's 60 s have
    // passed, another wrong PIN earns 300 s.
    if (stored > 0 && m_store)
        m_store->remove(lockedUntilKey);
    return { MinorModeDisableAttemptStatus::ready, count, std::nullopt };
}

void MinorModeService::setPromptSuppressed()
{
    if (m_store)
        m_store->setValue(promptSuppressedKey, true);
    if (m_promptSuppressed)
        return;
    m_promptSuppressed = true;
    Q_EMIT isPromptSuppressedChanged();
}

QCoro::Task<> sweepExplicitPlayback(AudioPlayerService *player, PlayQueueService *queue)
{
    // The queue can be destroyed while stop is awaited, so it is checked again through the guard
    // before use. Its explicit entries are dropped even when nothing explicit is playing.
    QPointer<PlayQueueService> queueGuard(queue);
    if (player && player->nowPlaying() && player->nowPlaying()->isExplicit)
        co_await player->stop();
    if (queueGuard)
        queueGuard->removeExplicit();
}
