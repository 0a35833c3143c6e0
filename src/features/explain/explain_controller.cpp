/*
 * Runs a conversation that explains one subject, one streamed answer at a time. The session, delta
 * and done events of a stream move the phase from Streaming to Idle, or to Failed when no usable
 * answer comes. Two lists are kept in step: m_messages holds the questions and finished answers,
 * which are sent as context and saved as a note, while m_conversation is what is shown and may end
 * with a partial answer. A follow-up question needs the opening answer first, so run without a
 * question comes before ask.
 */
#include "features/explain/explain_controller.h"

#include "features/notes/note_controller.h"
#include "models/explain_request.h"
#include "services/api/api_exception.h"
#include "services/api/podcast_explain_api.h"
#include "services/logger/log.h"
#include "utils/text_spaces.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

ExplainController::ExplainController(
    PodcastExplainApi *api, NoteController *notes, ExplainSubject subject, QString lang, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_notes(notes)
    , m_subject(std::move(subject))
    , m_lang(std::move(lang))
    , m_conversation(new ExplainConversationModel(this))
    , m_deadline(new QTimer(this))
{
    // The timer limits the whole answer: run starts it once and deltas do not restart it, so a
    // slow but steady stream is stopped too.
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Streaming)
            stopAnswer(Stop::TooSlow);
    });
}

ExplainController::~ExplainController()
{
    // Set first, so that a handler reached during the shutdown sees a closed controller.
    m_disposed = true;
    stopStream();
}

void ExplainController::stopStream()
{
    m_deadline->stop();
    if (!m_stream)
        return;
    // m_stream is emptied before cancel, so a signal raised by the cancel no longer matches the
    // current stream. Deletion is deferred because this can run inside one of the stream's own
    // signals, for example from onDone.
    ExplainStream *old = std::exchange(m_stream, nullptr);
    old->disconnect(this);
    old->cancel();
    old->deleteLater();
}

// No question means the opening explanation. A question must already be the last entry of
// m_messages; ask puts it there, and after a failure it is still there for retry.
void ExplainController::run(const std::optional<QString> &question)
{
    if (m_disposed)
        return;
    stopStream();
    if (m_conversation->lastIsStreaming())
        m_conversation->removeLast();
    m_phase = Phase::Streaming;
    m_streamingText.clear();
    m_streamingBytes = 0;
    m_errorCode.reset();
    m_fault.reset();
    m_stop = Stop::None;
    m_offline = false;
    m_lastQuestion = question;

    ExplainRequest request;
    request.subject = m_subject;
    request.lang = m_lang;
    request.sessionId = m_sessionId;
    if (question) {
        // The question travels in its own field, so it is left out of the history: with an answer
        // A and a question Q in m_messages, the request carries A as messages and Q as question.
        request.messages = m_messages.mid(0, qMax<qsizetype>(0, m_messages.size() - 1));
        request.question = *question;
    }
    Q_EMIT changed();
    if (!m_api) {
        fail(ApiException(u"Request cancelled"_s));
        return;
    }
    ExplainStream *stream = m_api->explain(request.toJson(), this);
    m_stream = stream;
    connect(stream, &ExplainStream::event, this, [this, stream](const ExplainEvent &e) {
        // Events of a stream that has been replaced or stopped are dropped, so they cannot add
        // text to a newer answer.
        if (m_disposed || stream != m_stream)
            return;
        std::visit(
            [this](const auto &event) {
                using T = std::decay_t<decltype(event)>;
                if constexpr (std::is_same_v<T, ExplainSessionEvent>)
                    onSession(event);
                else if constexpr (std::is_same_v<T, ExplainDeltaEvent>)
                    onDelta(event);
                else if constexpr (std::is_same_v<T, ExplainDoneEvent>)
                    onDone(event);
                else
                    fail(ApiException(event.message, std::nullopt, event.code));
            },
            e);
    });
    connect(stream, &ExplainStream::failed, this, [this, stream](const ApiException &error) {
        if (stream == m_stream)
            fail(error, stream->fault());
    });
    connect(stream, &ExplainStream::finished, this, [this, stream] {
        if (stream == m_stream)
            onStreamEnded();
    });
    // These come last: the handlers are connected and m_stream is set, so signals sent from within
    // start() are not lost. The timer runs before the stream does, so a stream that ends at once
    // also stops it.
    m_deadline->start(m_deadlineMs);
    stream->start();
}

void ExplainController::onSession(const ExplainSessionEvent &e)
{
    m_sessionId = e.sessionId;
    m_roundsLeft = e.roundsLeft;
    Q_EMIT changed();
}

void ExplainController::onDelta(const ExplainDeltaEvent &e)
{
    if (e.text.isEmpty())
        return;
    // m_streamingBytes is the UTF-8 size of the text so far and stays within m_maxAnswerBytes. A
    // delta that fills the room exactly is accepted; the next one that is not empty ends the
    // answer.
    const qsizetype room = m_maxAnswerBytes - m_streamingBytes;
    const qsizetype bytes = QStringView(e.text).toUtf8().size();
    if (bytes <= room) {
        m_streamingText += e.text;
        m_streamingBytes += bytes;
        showStreaming();
        Q_EMIT changed();
        return;
    }
    // The whole code points that fit.
    qsizetype units = 0, used = 0;
    // A surrogate pair counts as one code point of 4 bytes and is not split. With room for 5
    // bytes, characters of 1, 2 and 3 bytes give used = 1, then 3; the third would make 6, so two
    // are kept.
    while (units < e.text.size()) {
        const char32_t c = e.text.at(units).unicode();
        const bool pair
            = QChar::isHighSurrogate(c) && units + 1 < e.text.size() && e.text.at(units + 1).isLowSurrogate();
        const qsizetype size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (used + size > room)
            break;
        used += size;
        units += pair ? 2 : 1;
    }
    m_streamingText += QStringView(e.text).first(units);
    m_streamingBytes += used;
    stopAnswer(Stop::TooLong);
}

void ExplainController::showStreaming()
{
    // The first delta adds a row and later ones rewrite it with the whole text so far, so an
    // answer takes up a single row.
    if (m_conversation->lastIsStreaming())
        m_conversation->setLast(m_streamingText, true);
    else
        m_conversation->append(u"assistant"_s, m_streamingText, true);
}

void ExplainController::showAnswer(const QString &answer)
{
    if (m_conversation->lastIsStreaming())
        m_conversation->setLast(answer, false);
    else
        m_conversation->append(u"assistant"_s, answer);
}

// Ends an answer early but keeps the text received as a finished turn, so the user can go on
// asking or save it.
void ExplainController::stopAnswer(Stop why)
{
    const QString answer = TextSpaces::trimmed(m_streamingText);
    if (answer.isEmpty()) {
        // Nothing worth keeping: the same failure as a blank answer, with its own text.
        fail(ApiException(u"answer stopped"_s, std::nullopt, emptyAnswerCode));
        // Set after fail so that errorKey can name the reason; the second changed signal is needed
        // because fail has already sent one without it.
        m_stop = why;
        Q_EMIT changed();
        return;
    }
    stopStream();
    m_messages.append(ExplainMessage { u"assistant"_s, answer });
    showAnswer(answer);
    m_streamingText.clear();
    m_streamingBytes = 0;
    // The next suggestion comes with the done event, which a stopped answer does not get.
    m_suggestion.clear();
    m_lastQuestion.reset();
    m_stop = why;
    m_phase = Phase::Idle;
    Q_EMIT messagesChanged();
    Q_EMIT changed();
}

void ExplainController::onDone(const ExplainDoneEvent &e)
{
    const QString answer = TextSpaces::trimmed(m_streamingText);
    // Blank answers count as failures, so m_messages gets no empty assistant turn.
    if (answer.isEmpty()) {
        fail(ApiException(u"empty answer"_s, std::nullopt, emptyAnswerCode));
        return;
    }
    m_messages.append(ExplainMessage { u"assistant"_s, answer });
    showAnswer(answer);
    m_streamingText.clear();
    m_streamingBytes = 0;
    m_suggestion = e.suggestion;
    m_lastQuestion.reset();
    m_phase = Phase::Idle;
    stopStream(); // the answer is complete: whatever follows is not part of it
    Q_EMIT messagesChanged();
    Q_EMIT changed();
}

void ExplainController::onStreamEnded()
{
    m_stream->deleteLater();
    m_stream = nullptr;
    // onDone and stopAnswer drop the stream before this point, so a phase still at Streaming means
    // it closed without a done event. The partial text is then discarded, unlike in stopAnswer.
    if (!m_disposed && m_phase == Phase::Streaming)
        fail(ApiException(u"stream closed"_s, std::nullopt, emptyAnswerCode));
}

// The common end of failed runs. m_messages is left alone, so an unanswered question stays last
// and retry can send it again.
void ExplainController::fail(const ApiException &error, std::optional<ExplainStream::Fault> fault)
{
    if (m_disposed)
        return;
    stopStream();
    if (m_conversation->lastIsStreaming())
        m_conversation->removeLast(); // a failure is never an answer
    m_streamingText.clear();
    m_streamingBytes = 0;
    m_errorCode = error.code();
    // A server that answered but broke its stream is not a missing connection.
    m_fault = fault == ExplainStream::Fault::Connection ? std::nullopt : fault;
    // Offline means that nothing came back: no code, no status and no other fault. A Silence
    // fault, for instance, gives its own text, while a Connection fault without code or status
    // counts as offline.
    m_offline = !error.code() && !error.statusCode() && !m_fault;
    m_phase = Phase::Failed;
    Q_EMIT changed();
}

QString ExplainController::cutQuestion(const QString &text)
{
    if (text.size() <= maxQuestionUnits)
        return text;
    qsizetype n = maxQuestionUnits;
    // The limit counts UTF-16 units. If it falls between the halves of a surrogate pair, the cut
    // moves back by one unit so that no half character is sent.
    if (text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
        --n;
    return text.left(n);
}

void ExplainController::ask(const QString &text)
{
    QString question = TextSpaces::trimmed(text);
    // Sending a blank field asks the suggested question, if there is one.
    if (question.isEmpty())
        question = TextSpaces::trimmed(m_suggestion);
    if (question.isEmpty() || !canAsk())
        return;
    question = cutQuestion(question);
    // The question goes into both lists before run, which takes the last message to be the
    // question and leaves it out of the history.
    m_messages.append(ExplainMessage { u"user"_s, question });
    m_conversation->append(u"user"_s, question);
    m_suggestion.clear();
    Q_EMIT messagesChanged();
    run(question);
}

void ExplainController::retry()
{
    if (m_phase != Phase::Failed || !retryable())
        return;
    // run receives m_lastQuestion by reference and also assigns to it, so it must not clear that
    // member before the request is built.
    run(m_lastQuestion);
}

bool ExplainController::canAsk() const
{
    // Having messages while idle means the opening answer has arrived. roundsExhausted tests the
    // same state with no rounds left.
    return m_phase == Phase::Idle && !m_messages.isEmpty() && m_roundsLeft > 0;
}

bool ExplainController::roundsExhausted() const
{
    return m_phase == Phase::Idle && !m_messages.isEmpty() && m_roundsLeft < 1;
}

QString ExplainController::errorKey() const
{
    // The order matters: a timeout with no text also carries the empty-answer code, so its own
    // reason has to be tested before the codes.
    if (m_offline)
        return u"explain.error.offline"_s;
    if (m_stop == Stop::TooSlow)
        return u"explain.error.tooSlow"_s;
    switch (m_fault.value_or(ExplainStream::Fault::None)) {
    case ExplainStream::Fault::Silence:
        return u"explain.error.silence"_s;
    case ExplainStream::Fault::TooLarge:
        return u"explain.error.tooLarge"_s;
    case ExplainStream::Fault::Encoding:
        return u"explain.error.encoding"_s;
    default:
        break;
    }
    switch (m_errorCode.value_or(0)) {
    case 9180:
    case 9181:
        return u"explain.error.unsupported"_s;
    case 9182:
        return u"explain.error.quota"_s;
    case 9183:
        return u"explain.error.rateLimited"_s;
    case 9184:
        return u"explain.error.sessionExpired"_s;
    case 9185:
        return u"explain.error.rounds"_s;
    default:
        return u"explain.error.failed"_s;
    }
}

QString ExplainController::noticeKey() const
{
    // A notice belongs to a shortened answer that was kept. When nothing was kept the phase is
    // Failed and errorKey speaks instead.
    if (m_phase != Phase::Idle)
        return {};
    switch (m_stop) {
    case Stop::TooLong:
        return u"explain.notice.tooLong"_s;
    case Stop::TooSlow:
        return u"explain.notice.tooSlow"_s;
    default:
        return {};
    }
}

bool ExplainController::retryable() const
{
    // The listed codes refuse a retry. Rate limiting (9183) is not among them, and a failure
    // without a code can be retried as well.
    switch (m_errorCode.value_or(0)) {
    case 9180:
    case 9181:
    case 9182:
    case 9184:
    case 9185:
        return false;
    default:
        return true;
    }
}

QList<ExplainMessage> ExplainController::snapshot() const
{
    QList<ExplainMessage> copy = m_messages;
    // Questions without an answer are cut from the end: answer, question, answer, question becomes
    // the first three.
    while (!copy.isEmpty() && copy.last().role == u"user"_s)
        copy.removeLast();
    return copy;
}

bool ExplainController::canSave() const
{
    if (m_phase == Phase::Streaming)
        return false;
    const qsizetype length = snapshot().size();
    // Saving again needs new finished turns. After a save of 1 message, a question that failed
    // leaves the length at 1 and nothing to save; an answered one makes it 3.
    return length > 0 && m_savedCount < length;
}

QCoro::Task<std::optional<PodcastNote>> ExplainController::save(QString annotation)
{
    if (!m_notes || !canSave() || m_saving || m_disposed)
        co_return std::nullopt;
    QPointer<ExplainController> self(this);
    m_saving = true;
    Q_EMIT changed();
    // Copied before the wait, because the conversation can grow during the save. If 1 message was
    // taken and 3 exist afterwards, m_savedCount becomes 1 and the rest can still be saved.
    const QList<ExplainMessage> taken = snapshot();
    NoteController::SessionNote note;
    note.annotation = annotation;
    note.episodeId = m_subject.episodeId;
    note.sentence = m_subject.sentence;
    note.startMs = m_subject.startMs;
    note.target = m_subject.target;
    note.targetText = m_subject.targetText;
    note.sessionId = m_sessionId;
    note.snapshot = taken;
    QPointer<NoteController> notes(m_notes);
    NoteController::NoteSaveResult result;
    try {
        result = co_await notes->saveSession(std::move(note));
    } catch (...) {
        // Lowering the flag lets the user try again; the error itself goes on to the caller.
        if (self) {
            self->m_saving = false;
            Q_EMIT self->changed();
        }
        throw;
    }
    // The controller may be destroyed during the wait. The note was still saved, so it is returned
    // without touching any member.
    if (!self)
        co_return result.note;
    m_savedNote = result.note;
    m_savedCount = int(taken.size());
    m_saving = false;
    Q_EMIT changed();
    co_return result.note;
}

void ExplainController::saveFromSheet(QObject *context)
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    saveFromSheetTask(context);
}

QCoro::Task<> ExplainController::saveFromSheetTask(QPointer<QObject> context)
{
    QPointer<ExplainController> self(this);
    if (!canSave() || m_saving)
        co_return;
    const QString initial = m_savedNote ? m_savedNote->annotation : QString();
    // Not a conditional expression around the co_await: this compiler destroys its result twice.
    std::optional<QString> annotation = QString();
    // Without this hook the note is saved with an empty annotation; an empty optional from the
    // hook ends the save.
    if (m_hooks.askAnnotation)
        annotation = co_await m_hooks.askAnnotation(context, initial);
    if (!annotation || !self || self->m_disposed)
        co_return;
    const auto notify = [self, context](const QString &key) {
        if (self && !self->m_disposed && context && self->m_hooks.notify)
            self->m_hooks.notify(context, key);
    };
    try {
        // save checks its conditions again, since they may have changed while the annotation was
        // being asked for. It then returns no note, and no message is shown.
        const std::optional<PodcastNote> note = co_await self->save(*annotation);
        if (note)
            notify(u"notes.saved"_s);
    } catch (const std::exception &e) {
        Log::warning(u"[explain] save failed: "_s + QString::fromUtf8(e.what()));
        notify(u"notes.saveFailed"_s);
    }
}

void ExplainController::dispose()
{
    if (m_disposed)
        return;
    // From here on run, save and the event handler do nothing, though the object lives on. A
    // second call has no effect.
    m_disposed = true;
    stopStream();
}

QVariantList ExplainController::messageList() const
{
    QVariantList out;
    // A partial answer is not in this list until it is finished or stopped.
    for (const ExplainMessage &m : m_messages)
        out.append(QVariantMap { { u"role"_s, m.role }, { u"content"_s, m.content } });
    return out;
}

QString ExplainController::targetKind() const
{
    switch (m_subject.target) {
    case ExplainTarget::Word:
        return u"word"_s;
    case ExplainTarget::Selection:
        return u"selection"_s;
    default:
        return u"sentence"_s;
    }
}
