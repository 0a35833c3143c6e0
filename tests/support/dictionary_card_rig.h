/*
 * The rig joins a real controller and settings service to fakes whose public fields act as script
 * and record. A test sets those fields, calls begin(), and then reads the controller and what the
 * fakes noted. The controller reaches playback through three callbacks over the rig's own flag, so
 * no audio is needed.
 */
#pragma once

// A dictionary controller over canned answers, for the card's model and page tests: the
// query answers with the entry (or error) set before the lookup, or holds until released.

#include "features/dictionary/dictionary_controller.h"
#include "services/api/podcast_vocab_api.h"
#include "services/dict/dict_query.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/native_language_source.h"
#include "services/storage/key_value_store.h"
#include "services/tts/word_pronouncer.h"
#include "support/task_wait.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace TestSupport {

class CardLanguage : public NativeLanguageSource {
public:
    std::optional<QString> lang = QStringLiteral("zh-Hans");
    std::optional<QString> nativeLanguage() const override { return lang; }
};

// lookup() replaces the base's version without calling it, which is why null collaborators are
// enough here. Every looked-up word goes into asked, including those that end in an error.
class CannedQuery : public DictQuery {
public:
    std::optional<DictEntry> entry; // the answer's word is the looked-up word unless set
    std::optional<DictErrorKind> error;
    bool hold = false;
    std::shared_ptr<QPromise<void>> gate;
    QStringList asked;
    CannedQuery(NativeLanguageSource *language)
        : DictQuery(nullptr, language, nullptr, nullptr)
    { }
    void release()
    {
        // Nothing happens when no lookup has been held yet. The gate is the newest held lookup's
        // promise, so an earlier one still waiting is not released.
        if (gate)
            gate->finish();
    }
    QCoro::Task<DictEntry> lookup(QString word, DictSource, bool, bool) override
    {
        asked << word;
        // The answer and the error are copied before any wait, so a test can script the next
        // lookup while this one is held.
        std::optional<DictEntry> answer = entry;
        std::optional<DictErrorKind> failure = error;
        if (hold) {
            // The coroutine keeps its own reference, so the promise outlives a later held lookup
            // that overwrites gate.
            auto waiting = std::make_shared<QPromise<void>>();
            waiting->start();
            gate = waiting;
            co_await waiting->future();
        }
        // An error wins when both an error and an entry are set; with neither set, the lookup
        // fails as Generic.
        if (failure)
            throw DictLookupException(*failure);
        if (!answer)
            throw DictLookupException(DictErrorKind::Generic);
        DictEntry e = *answer;
        if (e.word.isEmpty())
            e.word = word;
        co_return e;
    }
};

class CannedVocab : public PodcastVocabApi {
public:
    QStringList saved;
    bool addFails = false;
    CannedVocab()
        : PodcastVocabApi(nullptr, {})
    { }
    QCoro::Task<QList<PodcastVocabItem>> listVocab(std::optional<QString>) override
    {
        QList<PodcastVocabItem> out;
        for (const QString &w : saved) {
            PodcastVocabItem i;
            i.word = w;
            out << i;
        }
        co_return out;
    }
    // The new item is returned but not put into saved, so listVocab() shows it only if the test
    // adds the word itself. A refusal reaches the caller when it awaits the task.
    QCoro::Task<PodcastVocabItem> addVocab(NewWord word) override
    {
        if (addFails)
            throw std::runtime_error("refused");
        PodcastVocabItem item;
        item.id = QStringLiteral("v1");
        item.word = word.word;
        co_return item;
    }
};

class CountingPronouncer : public WordPronouncer {
public:
    QStringList spoken; // "word:accent"
    int examples = 0;
    QCoro::Task<> speakWord(
        QString word, std::optional<PronunciationAccent> accent, std::optional<QString>, qint64) override
    {
        // Without an accent nothing follows the colon, so "cat" is noted as "cat:".
        spoken << word + u':' + (accent ? PronunciationAccents::name(*accent) : QString());
        co_return;
    }
    QCoro::Task<> speakExample(QString, std::optional<QString>, std::optional<QString>) override
    {
        ++examples;
        co_return;
    }
};

struct DictionaryCardRig {
    QTemporaryDir dir;
    KeyValueStore kv;
    // Declared before settings and query, which receive its address, and so destroyed after them.
    // The controller comes last for the same reason: it is destroyed before everything it points
    // to.
    CardLanguage language;
    std::unique_ptr<DictionarySettingsService> settings;
    CannedQuery query { &language };
    CannedVocab vocab;
    CountingPronouncer pronouncer;
    bool playing = true;
    // Counted apart from playing, which is true both when playback was never paused and when it
    // was paused and resumed.
    int resumes = 0;
    std::unique_ptr<DictionaryController> controller;

    DictionaryCardRig()
    {
        kv.open(dir.path());
        settings = std::make_unique<DictionarySettingsService>(&kv, nullptr, &language);
        settings->onInit();
        settings->setAutoPronounce(false);
        DictionaryController::Player player { [this] { return playing; }, [this] { playing = false; },
            [this] {
                playing = true;
                ++resumes;
            } };
        controller = std::make_unique<DictionaryController>(
            player, &query, &vocab, &language, nullptr, nullptr, settings.get(), &pronouncer);
        controller->onInit();
    }
    void begin(const QString &word) { waitTask(controller->beginLookup(std::nullopt, std::nullopt, word)); }
};

} // namespace TestSupport
