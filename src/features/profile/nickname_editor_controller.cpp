/*
 * Keeps the nickname field's text within its limit and saves it through the profile controller.
 * save() trims and validates first, then runSave awaits the update and calls back only if this
 * editor still exists. The callback lowers the saving flag before it announces success.
 */
#include "features/profile/nickname_editor_controller.h"

#include "features/profile/profile_controller.h"
#include "utils/display_line.h"

NicknameEditorController::NicknameEditorController(
    ProfileController *profile, std::function<void()> onSaved, QObject *parent)
    : QObject(parent)
    , m_profile(profile)
    , m_onSaved(std::move(onSaved))
    , m_text(profile ? profile->nickname() : QString())
{ }

// Counts UTF-16 units, while validation counts UTF-8 bytes. Fifteen three-byte characters fit the
// field but make 45 bytes, over the limit of 30, so save() must still validate.
int NicknameEditorController::maxChars() const
{
    return ProfileController::nicknameFieldMaxChars;
}

void NicknameEditorController::setText(const QString &text)
{
    // The field stops input at its limit; what was pasted loses its control characters, and the
    // field is told even when that leaves the text as it was.
    const QString bounded = DisplayLine::cleaned(text, text.size()).left(maxChars());
    // With 15 plain characters held and a 16th typed, the bounded text equals m_text; the signal
    // makes the field drop the extra one.
    if (bounded == m_text) {
        if (bounded != text)
            Q_EMIT textChanged();
        return;
    }
    m_text = bounded;
    Q_EMIT textChanged();
}

namespace {
QCoro::Task<> runSave(QPointer<NicknameEditorController> self, QPointer<ProfileController> profile,
    QString text, std::function<void(bool)> done)
{
    // A vanished profile controller counts as a refused save.
    const bool ok = profile ? co_await profile->updateNickname(text) : false;
    if (self)
        done(ok);
}
} // namespace

void NicknameEditorController::save()
{
    if (m_saving || !m_profile)
        return;
    // The trimmed copy is checked and sent; the field keeps the spaces as typed.
    const QString trimmed = m_text.trimmed();
    const QString message = m_profile->validateNickname(trimmed);
    if (!message.isEmpty()) {
        setError(message);
        return;
    }
    // Raised before runSave, which may finish and call back before it returns.
    setSaving(true);
    setError({});
    QPointer<NicknameEditorController> self(this);
    runSave(self, m_profile, trimmed, [self](bool ok) {
        self->setSaving(false);
        if (!ok)
            return;
        if (self->m_onSaved)
            self->m_onSaved();
        // Emitted last, because the sheet closes on it and owns this object.
        Q_EMIT self->saved();
    });
}

void NicknameEditorController::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void NicknameEditorController::setSaving(bool saving)
{
    if (saving == m_saving)
        return;
    m_saving = saving;
    Q_EMIT savingChanged();
}
