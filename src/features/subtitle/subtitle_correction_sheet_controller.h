#pragma once

#include "models/sentence.h"
#include "services/subtitle/subtitle_controller.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The correction sheet's state: the text to find, its replacement and the reach (this line,
// this episode, this show). Submit is enabled while nothing is being sent, the first field
// is not blank and the two differ as typed. The sentence is captured when the sheet opens.
class SubtitleCorrectionSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SubtitleController *controller READ controller WRITE setController NOTIFY openedChanged)
    Q_PROPERTY(int sentenceIndex READ sentenceIndex WRITE setSentenceIndex NOTIFY openedChanged)
    Q_PROPERTY(bool isOrigin READ isOrigin WRITE setIsOrigin NOTIFY openedChanged)
    Q_PROPERTY(QString initialText READ initialText WRITE setInitialText NOTIFY openedChanged)
    // The whole line being corrected (transcript or translation).
    Q_PROPERTY(QString lineText READ lineText NOTIFY openedChanged)
    Q_PROPERTY(QString from READ from WRITE setFrom NOTIFY fieldsChanged)
    Q_PROPERTY(QString to READ to WRITE setTo NOTIFY fieldsChanged)
    // 0 sentence, 1 episode, 2 show.
    Q_PROPERTY(int scope READ scope WRITE setScope NOTIFY fieldsChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY fieldsChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY fieldsChanged)
public:
    explicit SubtitleCorrectionSheetController(QObject *parent = nullptr);

    SubtitleController *controller() const { return m_controller; }
    void setController(SubtitleController *controller);
    int sentenceIndex() const { return m_index; }
    void setSentenceIndex(int index);
    bool isOrigin() const { return m_isOrigin; }
    void setIsOrigin(bool on);
    QString initialText() const { return m_initial; }
    void setInitialText(const QString &text);
    QString lineText() const;
    QString from() const { return m_from; }
    void setFrom(const QString &text);
    QString to() const { return m_to; }
    void setTo(const QString &text);
    int scope() const { return m_scope; }
    void setScope(int scope);
    bool submitting() const { return m_submitting; }
    bool canSubmit() const;

    Q_INVOKABLE void submit();
    QCoro::Task<> runSubmit();

Q_SIGNALS:
    void openedChanged();
    void fieldsChanged();
    // Success: the sheet shows "subtitleCorrection.submitted" and closes.
    void submitted();
    // "subtitleCorrection.rateLimited" or "subtitleCorrection.failed"; the fields stay.
    void failed(const QString &noticeKey);

private:
    void capture();

    QPointer<SubtitleController> m_controller;
    int m_index = -1;
    bool m_isOrigin = true;
    QString m_initial;
    Sentence m_sentence;
    QString m_from;
    QString m_to;
    int m_scope = 0;
    bool m_submitting = false;
};
