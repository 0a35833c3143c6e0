/*
 * Speaks text through QTextToSpeech without blocking the caller's thread. QtSpeechEngine keeps the
 * state and the waiting coroutines, while SpeechWorker does the blocking work on a thread of its
 * own; calls go over as queued invocations and answers come back as signals. setLanguage and speak
 * first await open(), which starts the thread when needed and waits for a limited time.
 */
#include "features/dictionary/qt_speech_engine.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTextToSpeech>
#include <QThread>
#include <chrono>

using namespace Qt::StringLiterals;

// Owns the QTextToSpeech on the speech thread; everything here runs on that thread.
class SpeechWorker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void open()
    {
        // Also reached after an earlier engine failed, so the old one goes first. The null keeps
        // usable() false if the function returns early below.
        delete m_tts;
        m_tts = nullptr;
        const QStringList engines = QTextToSpeech::availableEngines();
        if (engines.isEmpty()) {
            Q_EMIT opened({}, {}, u"no speech engine is installed"_s);
            return;
        }
        const QString name = engines.contains(u"speechd"_s) ? u"speechd"_s : engines.first();
        m_tts = new QTextToSpeech(name, this);
        connect(m_tts, &QTextToSpeech::errorOccurred, this,
            [this](QTextToSpeech::ErrorReason, const QString &message) { Q_EMIT errorOccurred(message); });
        if (m_tts->state() == QTextToSpeech::Error) {
            Q_EMIT opened({}, {}, m_tts->errorString());
            return;
        }
        Q_EMIT opened(m_tts->engine(), m_tts->availableLocales(), {});
    }
    void setLocale(const QLocale &locale)
    {
        if (usable())
            m_tts->setLocale(locale);
    }
    void say(const QString &text)
    {
        if (usable())
            m_tts->say(text);
    }
    void stop()
    {
        if (usable())
            m_tts->stop(QTextToSpeech::BoundaryHint::Immediate);
    }

Q_SIGNALS:
    void opened(const QString &engine, const QList<QLocale> &locales, const QString &error);
    void errorOccurred(const QString &message);

private:
    // Guards the queued calls, which may arrive after the engine was lost or went into its error
    // state.
    bool usable() const { return m_tts && m_tts->state() != QTextToSpeech::Error; }
    QTextToSpeech *m_tts = nullptr;
};

QtSpeechEngine::QtSpeechEngine(int openTimeoutMs, QObject *parent)
    : SpeechEngine(parent)
    , m_openTimeoutMs(openTimeoutMs)
{ }

QtSpeechEngine::~QtSpeechEngine()
{
    if (!m_thread)
        return;
    // The worker and its child QTextToSpeech have to be destroyed on their own thread, so the
    // deletion is posted there ahead of the quit.
    QMetaObject::invokeMethod(m_worker, &QObject::deleteLater, Qt::QueuedConnection);
    m_thread->quit();
    // A thread still stuck connecting to a wedged daemon cannot be joined; it is left to the
    // process's exit rather than blocking the window's close.
    if (m_thread->wait(2000))
        delete m_thread;
}

QCoro::Task<bool> QtSpeechEngine::open()
{
    if (m_state == State::Ready)
        co_return true;
    // After a timeout, callers get their answer at once instead of waiting again. A late answer
    // reaches onOpened, which clears m_stuck, so later calls can succeed.
    if (m_state == State::Opening && m_stuck)
        co_return false;
    QPointer<QtSpeechEngine> self(this);
    if (m_state == State::Closed) {
        // Thread and worker are made once; a reopening after a failure reuses them and only
        // replaces the engine.
        if (!m_thread) {
            m_thread = new QThread;
            m_thread->setObjectName(u"speech"_s);
            m_worker = new SpeechWorker;
            m_worker->moveToThread(m_thread);
            connect(m_worker, &SpeechWorker::opened, this, &QtSpeechEngine::onOpened);
            connect(m_worker, &SpeechWorker::errorOccurred, this, &QtSpeechEngine::onWorkerError);
            m_thread->start();
        }
        m_state = State::Opening;
        m_openingFor.start();
        QMetaObject::invokeMethod(m_worker, &SpeechWorker::open, Qt::QueuedConnection);
    }
    // Callers share one deadline counted from the start of the opening. With a limit of 8000 ms, a
    // caller that joins after 3000 ms waits at most 5000 ms, and one past the limit waits 0.
    const auto left = std::chrono::milliseconds(qMax<qint64>(0, m_openTimeoutMs - m_openingFor.elapsed()));
    co_await qCoro(this, &QtSpeechEngine::opened, left);
    if (!self)
        co_return false;
    // Several coroutines may time out on the same opening; the first sets m_stuck, so the error is
    // reported once.
    if (m_state == State::Opening && !m_stuck) {
        m_stuck = true;
        Q_EMIT errorOccurred(u"the speech service did not answer"_s);
    }
    co_return m_state == State::Ready;
}

void QtSpeechEngine::onOpened(const QString &engine, const QList<QLocale> &locales, const QString &error)
{
    m_stuck = false;
    m_engineName = engine;
    m_locales = locales;
    // A failed engine is made anew at the next call (speech-dispatcher may still be spawning).
    m_state = error.isEmpty() ? State::Ready : State::Closed;
    if (!error.isEmpty())
        Q_EMIT errorOccurred(error);
    Q_EMIT opened();
}

void QtSpeechEngine::onWorkerError(const QString &message)
{
    // Closed makes the next open() queue a new start, which replaces the failed engine.
    m_state = State::Closed;
    Q_EMIT errorOccurred(message);
}

QCoro::Task<> QtSpeechEngine::stop()
{
    // Text is handed over only in the Ready state, so in the other states there is no engine to
    // silence.
    if (m_state == State::Ready)
        QMetaObject::invokeMethod(m_worker, &SpeechWorker::stop, Qt::QueuedConnection);
    co_return;
}

QCoro::Task<QVariant> QtSpeechEngine::setLanguage(QString language)
{
    const bool ready = co_await open();
    if (!ready)
        co_return QVariant(false);
    const QLocale wanted(language);
    for (const QLocale &locale : std::as_const(m_locales)) {
        // Language and territory must both match: for "en-GB" an en_US voice is passed over, and
        // without an en_GB voice the result is false.
        if (locale.language() == wanted.language() && locale.territory() == wanted.territory()) {
            QMetaObject::invokeMethod(
                m_worker, [worker = m_worker, locale] { worker->setLocale(locale); }, Qt::QueuedConnection);
            co_return QVariant(true);
        }
    }
    co_return QVariant(false);
}

QCoro::Task<QVariant> QtSpeechEngine::speak(QString text)
{
    const bool ready = co_await open();
    if (!ready)
        co_return QVariant(false);
    // Queued on the same thread as setLocale, so a language chosen beforehand applies to this
    // text. The result says the text was posted, not that it was heard.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, text] { worker->say(text); }, Qt::QueuedConnection);
    co_return QVariant(true);
}

#include "qt_speech_engine.moc"
