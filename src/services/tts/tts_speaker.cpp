/*
 * Speaks a text through an engine made on first use, after stopping what it was saying and picking
 * an English voice it accepts. speak() and stop() share m_generation: a call raises it, and an
 * older speak() that finds another number after an await gives up before its next engine call.
 * Engine failures are logged and not passed on to the caller.
 */
#include "services/tts/tts_speaker.h"

#include "services/logger/log.h"

using namespace Qt::StringLiterals;

namespace {
QString answerText(const QVariant &answer)
{
    // An invalid answer is logged as "null" to tell it from an empty string.
    return answer.isValid() ? answer.toString() : u"null"_s;
}
} // namespace

TtsSpeaker::TtsSpeaker(AccentFn accent, EngineFactory engine, QObject *parent)
    : QObject(parent)
    , m_accent(std::move(accent))
    , m_factory(std::move(engine))
{ }

QStringList TtsSpeaker::languagesFor(PronunciationAccent accent)
{
    if (accent == PronunciationAccent::British)
        return { u"en-GB"_s, u"en-US"_s };
    return { u"en-US"_s, u"en-GB"_s };
}

PronunciationAccent TtsSpeaker::resolve(std::optional<PronunciationAccent> accent) const
{
    // The caller's accent wins over the settings, and American is used when neither gives one.
    if (accent)
        return *accent;
    if (m_accent)
        if (const auto fromSettings = m_accent())
            return *fromSettings;
    return PronunciationAccent::American;
}

QCoro::Task<> TtsSpeaker::speak(QString text, std::optional<PronunciationAccent> accent)
{
    const PronunciationAccent used = resolve(accent);
    if (text.trimmed().isEmpty())
        co_return;
    // Taken after the blank check, so a blank text does not cut off speech in progress.
    const quint64 generation = ++m_generation;
    if (!m_engine && m_factory) {
        m_engine = m_factory();
        if (m_engine) {
            // An engine the factory already gave a parent keeps it; otherwise the speaker owns it.
            if (!m_engine->parent())
                m_engine->setParent(this);
            connect(m_engine, &SpeechEngine::errorOccurred, this,
                [](const QString &message) { Log::warning(u"TTS 引擎报错："_s + message); });
        }
    }
    QPointer<SpeechEngine> engine = m_engine;
    if (!engine)
        co_return;
    QPointer<TtsSpeaker> self(this);
    co_await engine->stop();
    if (!self || !engine || m_generation != generation)
        co_return;
    QString language;
    QVariant lastAnswer;
    // For British, a refused "en-GB" leads to "en-US"; the first accepted tag ends the loop.
    for (const QString &tag : languagesFor(used)) {
        lastAnswer = co_await engine->setLanguage(tag);
        if (!self || !engine || m_generation != generation)
            co_return;
        if (SpeechEngine::succeeded(lastAnswer)) {
            language = tag;
            break;
        }
    }
    if (language.isEmpty()) {
        Log::warning(u"TTS 无可用英语语音 word="_s + text + u" setLanguage="_s + answerText(lastAnswer));
        co_return;
    }
    const QVariant answer = co_await engine->speak(text);
    if (!self)
        co_return;
    if (!SpeechEngine::succeeded(answer))
        Log::warning(
            u"TTS 异常返回 word="_s + text + u" language="_s + language + u" speak="_s + answerText(answer));
}

QCoro::Task<> TtsSpeaker::stop()
{
    // Raised even without an engine, so a speak() still waiting on an earlier step gives up.
    ++m_generation;
    if (QPointer<SpeechEngine> engine = m_engine)
        co_await engine->stop();
}
