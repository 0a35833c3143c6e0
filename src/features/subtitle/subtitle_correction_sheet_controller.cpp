/*
 * Holds the correction sheet's input and sends it through the subtitle controller. Setting the
 * controller or the sentence index captures a copy of that sentence, and the initial text fills
 * both fields. runSubmit then works from copies of the fields, and ends in either submitted or
 * failed.
 */
#include "subtitle_correction_sheet_controller.h"

#include "models/subtitle_correction.h"
#include "services/api/api_exception.h"
#include "services/subtitle/subtitle_controller.h"

#include <algorithm>

SubtitleCorrectionSheetController::SubtitleCorrectionSheetController(QObject *parent)
    : QObject(parent)
{ }

void SubtitleCorrectionSheetController::setController(SubtitleController *controller)
{
    if (m_controller == controller)
        return;
    m_controller = controller;
    capture();
}

void SubtitleCorrectionSheetController::setSentenceIndex(int index)
{
    if (m_index == index)
        return;
    m_index = index;
    capture();
}

void SubtitleCorrectionSheetController::setIsOrigin(bool on)
{
    if (m_isOrigin == on)
        return;
    m_isOrigin = on;
    Q_EMIT openedChanged();
}

void SubtitleCorrectionSheetController::setInitialText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (m_initial == trimmed)
        return;
    m_initial = trimmed;
    // Both fields start out equal, so canSubmit stays false until one is edited. A new initial
    // text replaces whatever was typed.
    m_from = trimmed;
    m_to = trimmed;
    Q_EMIT openedChanged();
    Q_EMIT fieldsChanged();
}

void SubtitleCorrectionSheetController::capture()
{
    // The controller and the index may be set in either order: until both are usable the sentence
    // is empty, and the later setter captures the real one.
    if (m_controller && m_index >= 0 && m_index < m_controller->sentenceCount())
        m_sentence = m_controller->sentences()[m_index];
    else
        m_sentence = {};
    Q_EMIT openedChanged();
}

QString SubtitleCorrectionSheetController::lineText() const
{
    return m_isOrigin ? m_sentence.text : m_sentence.translation.value_or(QString());
}

void SubtitleCorrectionSheetController::setFrom(const QString &text)
{
    if (m_from == text)
        return;
    m_from = text;
    Q_EMIT fieldsChanged();
}

void SubtitleCorrectionSheetController::setTo(const QString &text)
{
    if (m_to == text)
        return;
    m_to = text;
    Q_EMIT fieldsChanged();
}

void SubtitleCorrectionSheetController::setScope(int scope)
{
    // Out-of-range values move to the nearest end, so 5 becomes 2, which keeps the later enum cast
    // within the three scopes.
    scope = std::clamp(scope, 0, 2);
    if (m_scope == scope)
        return;
    m_scope = scope;
    Q_EMIT fieldsChanged();
}

bool SubtitleCorrectionSheetController::canSubmit() const
{
    // Trimming applies to the blank test alone: "a" and "a " count as different and can be sent.
    return !m_submitting && !m_from.trimmed().isEmpty() && m_from != m_to;
}

void SubtitleCorrectionSheetController::submit()
{
    runSubmit();
}

QCoro::Task<> SubtitleCorrectionSheetController::runSubmit()
{
    if (!canSubmit())
        co_return;
    // The sheet may be destroyed while the request runs; this pointer tells the code after the
    // await whether the members still exist.
    QPointer<SubtitleCorrectionSheetController> self(this);
    m_submitting = true;
    Q_EMIT fieldsChanged();
    QString failure;
    try {
        if (!m_controller)
            throw std::logic_error("no subtitle controller");
        QPointer<SubtitleController> controller(m_controller);
        // Local copies keep the request's values fixed while it is suspended, whatever happens to
        // the fields.
        const QString from = m_from, to = m_to;
        const Sentence sentence = m_sentence;
        const auto scope = SubtitleCorrectionScope(m_scope);
        co_await controller->submitCorrection(from, m_isOrigin, scope, sentence, to);
    } catch (const ApiException &e) {
        failure = e.code() == 9122 ? QStringLiteral("subtitleCorrection.rateLimited")
                                   : QStringLiteral("subtitleCorrection.failed");
    } catch (...) {
        failure = QStringLiteral("subtitleCorrection.failed");
    }
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        // m_submitting stays true after success, so a second submit is refused while the sheet
        // closes.
        Q_EMIT submitted();
        co_return;
    }
    m_submitting = false;
    Q_EMIT fieldsChanged();
    Q_EMIT failed(failure);
}
