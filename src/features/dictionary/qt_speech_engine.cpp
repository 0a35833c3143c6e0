#include "features/dictionary/qt_speech_engine.h"

#include <QLocale>
#include <QTextToSpeech>

using namespace Qt::StringLiterals;

QtSpeechEngine::QtSpeechEngine(QObject *parent)
    : SpeechEngine(parent)
{ }

QtSpeechEngine::~QtSpeechEngine() = default;

QTextToSpeech *QtSpeechEngine::tts()
{
    if (m_tts && m_tts->state() != QTextToSpeech::Error)
        return m_tts;
    // An engine that failed to start (speech-dispatcher still spawning) gets a new try.
    delete m_tts;
    m_tts = nullptr;
    const QStringList engines = QTextToSpeech::availableEngines();
    if (engines.isEmpty())
        return nullptr;
    const QString name = engines.contains(u"speechd"_s) ? u"speechd"_s : engines.first();
    m_tts = new QTextToSpeech(name, this);
    connect(m_tts, &QTextToSpeech::errorOccurred, this,
        [this](QTextToSpeech::ErrorReason, const QString &message) { Q_EMIT errorOccurred(message); });
    if (m_tts->state() == QTextToSpeech::Error)
        Q_EMIT errorOccurred(m_tts->errorString());
    return m_tts;
}

QString QtSpeechEngine::engineName()
{
    QTextToSpeech *engine = tts();
    return engine && engine->state() != QTextToSpeech::Error ? engine->engine() : QString();
}

QList<QLocale> QtSpeechEngine::locales()
{
    QTextToSpeech *engine = tts();
    return engine ? engine->availableLocales() : QList<QLocale>();
}

QCoro::Task<> QtSpeechEngine::stop()
{
    if (m_tts && m_tts->state() != QTextToSpeech::Error)
        m_tts->stop(QTextToSpeech::BoundaryHint::Immediate);
    co_return;
}

QCoro::Task<QVariant> QtSpeechEngine::setLanguage(QString language)
{
    QTextToSpeech *engine = tts();
    if (!engine || engine->state() == QTextToSpeech::Error)
        co_return QVariant(false);
    const QLocale wanted(language);
    for (const QLocale &locale : engine->availableLocales()) {
        if (locale.language() == wanted.language() && locale.territory() == wanted.territory()) {
            engine->setLocale(locale);
            co_return QVariant(engine->locale().language() == wanted.language()
                && engine->locale().territory() == wanted.territory());
        }
    }
    co_return QVariant(false);
}

QCoro::Task<QVariant> QtSpeechEngine::speak(QString text)
{
    QTextToSpeech *engine = tts();
    if (!engine || engine->state() == QTextToSpeech::Error)
        co_return QVariant(false);
    engine->say(text);
    co_return QVariant(engine->state() != QTextToSpeech::Error);
}
