#pragma once

#include "features/notes/note_controller.h"
#include "models/explain_subject.h"
#include "models/note_models.h"
#include "services/api/podcast_explain_api.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class ApiException;
struct ExplainDeltaEvent;
struct ExplainDoneEvent;
struct ExplainErrorEvent;
struct ExplainSessionEvent;

// One explanation session, alive exactly as long as its sheet: the first answer, follow-up
// questions while the backend allows them, failures with their texts and retry, and saving the
// conversation as a note. At most one request is in flight; a new one cancels the old one.
class ExplainController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made when an explanation sheet opens")
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(bool streaming READ isStreaming NOTIFY changed)
    Q_PROPERTY(bool failed READ isFailed NOTIFY changed)
    // Its own signal: the answers are not rebuilt (and their selection not lost) for every piece
    // of a streaming answer.
    Q_PROPERTY(QVariantList messages READ messageList NOTIFY messagesChanged)
    Q_PROPERTY(QString streamingText READ streamingText NOTIFY changed)
    Q_PROPERTY(QString suggestion READ suggestion NOTIFY changed)
    Q_PROPERTY(int roundsLeft READ roundsLeft NOTIFY changed)
    Q_PROPERTY(bool offline READ offline NOTIFY changed)
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY changed)
    Q_PROPERTY(bool retryable READ retryable NOTIFY changed)
    Q_PROPERTY(bool canAsk READ canAsk NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool saved READ hasSavedNote NOTIFY changed)
    Q_PROPERTY(bool roundsExhausted READ roundsExhausted NOTIFY changed)
    Q_PROPERTY(QString sentence READ sentence CONSTANT)
    Q_PROPERTY(QString targetText READ targetText CONSTANT)
    // "word", "selection" or "sentence".
    Q_PROPERTY(QString targetKind READ targetKind CONSTANT)
public:
    enum class Phase { Streaming, Idle, Failed };
    Q_ENUM(Phase)

    static constexpr qsizetype maxQuestionUnits = 200;
    static constexpr int emptyAnswerCode = 9186;

    struct SheetHooks {
        // The annotation dialog over `context`; none when cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QObject *context, QString initial)> askAnnotation;
        // A notice by translation key.
        std::function<void(QObject *context, const QString &key)> notify;
    };

    ExplainController(PodcastExplainApi *api, NoteController *notes, ExplainSubject subject, QString lang,
        QObject *parent = nullptr);
    ~ExplainController() override;

    // Starts a request; without a question it asks for the first answer.
    void run(const std::optional<QString> &question = std::nullopt);
    Q_INVOKABLE void ask(const QString &text);
    Q_INVOKABLE void retry();
    // Saves the conversation as a note: the saved note, or none when nothing was sent.
    QCoro::Task<std::optional<PodcastNote>> save(QString annotation);
    // The sheet's save button: the dialog (with the last annotation), the save and its notice.
    Q_INVOKABLE void saveFromSheet(QObject *context);
    Q_INVOKABLE void dispose();
    void setSheetHooks(SheetHooks hooks) { m_hooks = std::move(hooks); }

    Phase phase() const { return m_phase; }
    bool isStreaming() const { return m_phase == Phase::Streaming; }
    bool isFailed() const { return m_phase == Phase::Failed; }
    QList<ExplainMessage> messages() const { return m_messages; }
    QVariantList messageList() const;
    QString streamingText() const { return m_streamingText; }
    QString suggestion() const { return m_suggestion; }
    int roundsLeft() const { return m_roundsLeft; }
    std::optional<int> errorCode() const { return m_errorCode; }
    bool offline() const { return m_offline; }
    QString errorKey() const;
    bool retryable() const;
    bool canAsk() const;
    bool canSave() const;
    bool saving() const { return m_saving; }
    bool hasSavedNote() const { return m_savedNote.has_value(); }
    std::optional<PodcastNote> savedNote() const { return m_savedNote; }
    int savedCount() const { return m_savedCount; }
    bool roundsExhausted() const;
    QString sessionId() const { return m_sessionId; }
    bool disposed() const { return m_disposed; }
    QString sentence() const { return m_subject.sentence; }
    QString targetText() const { return m_subject.targetText; }
    QString targetKind() const;
    QList<ExplainMessage> snapshot() const;

    // The first `maxQuestionUnits` UTF-16 units, one less when the cut would split a pair.
    static QString cutQuestion(const QString &text);

Q_SIGNALS:
    void changed();
    void messagesChanged();

private:
    void onSession(const ExplainSessionEvent &e);
    void onDelta(const ExplainDeltaEvent &e);
    void onDone(const ExplainDoneEvent &e);
    void fail(const ApiException &error);
    void onStreamEnded();
    void stopStream();
    QCoro::Task<> saveFromSheetTask(QPointer<QObject> context);

    QPointer<PodcastExplainApi> m_api;
    QPointer<NoteController> m_notes;
    ExplainSubject m_subject;
    QString m_lang;
    SheetHooks m_hooks;

    QList<ExplainMessage> m_messages;
    QString m_streamingText;
    Phase m_phase = Phase::Streaming;
    QString m_suggestion;
    int m_roundsLeft = 0;
    std::optional<int> m_errorCode;
    bool m_offline = false;
    bool m_saving = false;
    std::optional<PodcastNote> m_savedNote;
    int m_savedCount = 0;
    QString m_sessionId;
    std::optional<QString> m_lastQuestion;
    ExplainStream *m_stream = nullptr;
    bool m_disposed = false;
};
