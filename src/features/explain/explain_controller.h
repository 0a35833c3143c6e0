#pragma once

#include "features/explain/explain_conversation_model.h"
#include "features/notes/note_controller.h"
#include "models/explain_subject.h"
#include "models/note_models.h"
#include "services/api/podcast_explain_api.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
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
    // The same with the streaming answer as its last row; what the sheet draws.
    Q_PROPERTY(ExplainConversationModel *conversation READ conversation CONSTANT)
    Q_PROPERTY(QString streamingText READ streamingText NOTIFY changed)
    // Streaming and nothing of the answer yet. The sheet reads this, not the text: a long
    // answer made a string for the JS heap on every piece, and with it a collection.
    Q_PROPERTY(bool thinking READ thinking NOTIFY changed)
    Q_PROPERTY(QString suggestion READ suggestion NOTIFY changed)
    Q_PROPERTY(int roundsLeft READ roundsLeft NOTIFY changed)
    Q_PROPERTY(bool offline READ offline NOTIFY changed)
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY changed)
    Q_PROPERTY(bool retryable READ retryable NOTIFY changed)
    // A translation key when the last answer was stopped by the app (too long, too slow), else
    // empty; what arrived until then is kept as the answer.
    Q_PROPERTY(QString noticeKey READ noticeKey NOTIFY changed)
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
    // An answer's UTF-8 bytes: past this the stream ends and the answer is kept as it stands.
    static constexpr qsizetype maxAnswerBytes = 256 * 1024;
    // From the request to the done event, besides the stream's idle limit.
    static constexpr int answerDeadlineMs = 3 * 60 * 1000;
    enum class Stop { None, TooLong, TooSlow };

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
    // Tests shorten these.
    void setLimits(qsizetype answerBytes, int deadlineMs)
    {
        m_maxAnswerBytes = answerBytes;
        m_deadlineMs = deadlineMs;
    }

    Phase phase() const { return m_phase; }
    bool isStreaming() const { return m_phase == Phase::Streaming; }
    bool isFailed() const { return m_phase == Phase::Failed; }
    QList<ExplainMessage> messages() const { return m_messages; }
    QVariantList messageList() const;
    ExplainConversationModel *conversation() const { return m_conversation; }
    QString streamingText() const { return m_streamingText; }
    bool thinking() const { return m_phase == Phase::Streaming && m_streamingText.isEmpty(); }
    QString suggestion() const { return m_suggestion; }
    int roundsLeft() const { return m_roundsLeft; }
    std::optional<int> errorCode() const { return m_errorCode; }
    bool offline() const { return m_offline; }
    QString errorKey() const;
    bool retryable() const;
    QString noticeKey() const;
    Stop stopped() const { return m_stop; }
    std::optional<ExplainStream::Fault> fault() const { return m_fault; }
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
    void fail(const ApiException &error, std::optional<ExplainStream::Fault> fault = std::nullopt);
    // Ends the stream and keeps what arrived as the answer, with the notice of `why`.
    void stopAnswer(Stop why);
    void showStreaming();
    void showAnswer(const QString &answer);
    void onStreamEnded();
    void stopStream();
    QCoro::Task<> saveFromSheetTask(QPointer<QObject> context);

    QPointer<PodcastExplainApi> m_api;
    QPointer<NoteController> m_notes;
    ExplainSubject m_subject;
    QString m_lang;
    SheetHooks m_hooks;

    QList<ExplainMessage> m_messages;
    ExplainConversationModel *m_conversation = nullptr;
    QString m_streamingText;
    Phase m_phase = Phase::Streaming;
    QString m_suggestion;
    int m_roundsLeft = 0;
    std::optional<int> m_errorCode;
    std::optional<ExplainStream::Fault> m_fault;
    Stop m_stop = Stop::None;
    qsizetype m_streamingBytes = 0;
    qsizetype m_maxAnswerBytes = maxAnswerBytes;
    int m_deadlineMs = answerDeadlineMs;
    QTimer *m_deadline = nullptr;
    bool m_offline = false;
    bool m_saving = false;
    std::optional<PodcastNote> m_savedNote;
    int m_savedCount = 0;
    QString m_sessionId;
    std::optional<QString> m_lastQuestion;
    ExplainStream *m_stream = nullptr;
    bool m_disposed = false;
};
