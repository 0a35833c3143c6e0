/*
 * Turns minor mode on or off behind a PIN, and answers the PIN sheet and the launch prompt.
 * activate() records the wanted change in m_pending and emits pinRequested; the answer comes back
 * through pinEntered() or pinDismissed(), and submitPin() consumes the pending change and asks the
 * service to carry it out. The sheet controller checks the text itself and emits accepted() once
 * one entry, or two equal ones, passed. Services are held weakly, so a missing one turns a call
 * into a no-op.
 */
#include "minor_mode_page_controller.h"

#include "services/minor_mode/minor_mode_service.h"

using namespace Qt::StringLiterals;

MinorModePageController::MinorModePageController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (auto *m = m_services.minorMode.data())
        connect(m, &MinorModeService::isEnabledChanged, this, &MinorModePageController::enabledChanged);
}

bool MinorModePageController::enabled() const
{
    return m_services.minorMode && m_services.minorMode->isEnabled();
}

void MinorModePageController::toastLocked(const MinorModeDisableAttemptResult &result)
{
    auto *m = m_services.minorMode.data();
    const int minutes = MinorModeService::lockoutMinutes(result.lockedUntilMs, m ? m->nowMs() : 0);
    if (m_services.toast)
        m_services.toast(u"minorMode.locked"_s, minutes);
}

void MinorModePageController::activate()
{
    // A second tap while a PIN request is still open is ignored, so m_pending can't change between
    // the question and its answer.
    auto *m = m_services.minorMode.data();
    if (!m || m_pending != Pending::None)
        return;
    // The lockout is read before the sheet opens, so a locked user gets the remaining minutes at
    // once instead of typing a PIN in vain.
    if (m->isEnabled()) {
        const auto state = m->readDisableAttemptState();
        if (state.status == MinorModeDisableAttemptStatus::locked) {
            toastLocked(state);
            return;
        }
        m_pending = Pending::Disable;
        Q_EMIT pinRequested(u"minorMode.pin.enter"_s, QString());
        return;
    }
    m_pending = Pending::Enable;
    if (m->hasPin())
        Q_EMIT pinRequested(u"minorMode.pin.enter"_s, QString());
    else
        Q_EMIT pinRequested(u"minorMode.pin.set"_s, u"minorMode.pin.confirm"_s);
}

void MinorModePageController::pinDismissed()
{
    m_pending = Pending::None;
}

void MinorModePageController::pinEntered(const QString &pin)
{
    if (pin.isEmpty()) {
        pinDismissed();
        return;
    }
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    submitPin(pin);
}

QCoro::Task<> MinorModePageController::submitPin(QString pin)
{
    // Taking the pending change and clearing it in one step makes each request good for one
    // answer; a second PIN, or one nobody asked for, finds None and returns.
    const Pending pending = std::exchange(m_pending, Pending::None);
    QPointer<MinorModeService> m = m_services.minorMode;
    if (!m || pending == Pending::None)
        co_return;
    if (pending == Pending::Enable) {
        if (!m->enableWithPin(pin)) {
            if (m_services.toast)
                m_services.toast(u"minorMode.pin.incorrect"_s, -1);
            co_return;
        }
        // The page may be destroyed while the sweep is awaited, so members are reached through
        // this guard afterwards. The toast comes after the sweep has finished.
        QPointer<MinorModePageController> self(this);
        if (m_services.sweep)
            co_await m_services.sweep();
        if (self && self->m_services.toast)
            self->m_services.toast(u"minorMode.enabled.toast"_s, -1);
        co_return;
    }
    const auto result = m->disableWithPin(pin);
    switch (result.status) {
    case MinorModeDisableAttemptStatus::success:
        if (m_services.toast)
            m_services.toast(u"minorMode.disabled.toast"_s, -1);
        break;
    case MinorModeDisableAttemptStatus::locked:
        toastLocked(result);
        break;
    default:
        if (m_services.toast)
            m_services.toast(u"minorMode.pin.incorrect"_s, -1);
    }
}

MinorModePinSheetController::MinorModePinSheetController(
    QString titleKey, QString confirmTitleKey, QObject *parent)
    : QObject(parent)
    , m_titleKey(std::move(titleKey))
    , m_confirmTitleKey(std::move(confirmTitleKey))
{ }

void MinorModePinSheetController::setError(const QString &key)
{
    if (key == m_errorKey)
        return;
    m_errorKey = key;
    Q_EMIT errorKeyChanged();
}

void MinorModePinSheetController::submit(const QString &text)
{
    const QString pin = text.trimmed();
    if (!MinorModeService::isValidPin(pin)) {
        setError(u"minorMode.pin.invalid"_s); // the text stays
        return;
    }
    // With a confirm title, entry A is stored first; a second A is accepted, while B drops the
    // stored entry and starts over with the mismatch error. Without one, the first valid entry is
    // accepted directly.
    const bool asksTwice = !m_confirmTitleKey.isEmpty();
    if (!asksTwice || m_first) {
        if (!m_first || *m_first == pin) {
            Q_EMIT accepted(pin);
            return;
        }
        // Cleared before stepChanged(), because titleKey() and confirming() are computed from
        // m_first when the bindings read them again.
        m_first.reset();
        setError(u"minorMode.pin.mismatch"_s);
        Q_EMIT stepChanged();
        Q_EMIT clearField();
        return;
    }
    m_first = pin;
    setError(QString());
    Q_EMIT stepChanged();
    Q_EMIT clearField();
}

MinorModePromptController::MinorModePromptController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{ }

void MinorModePromptController::answer(const QString &choice)
{
    if (choice == u"never") {
        if (m_services.minorMode)
            m_services.minorMode->setPromptSuppressed();
    } else if (choice == u"enable") {
        if (m_services.openMinorModePage)
            m_services.openMinorModePage();
    }
    // "later": asked again at the next start.
}
