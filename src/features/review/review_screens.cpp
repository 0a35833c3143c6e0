#include "features/review/review_screens.h"

#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/dictionary/dictionary_controller.h"
#include "features/dictionary/dictionary_entry_points.h"
#include "features/review/review_text.h"
#include "features/vocabulary/vocabulary_controller.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_vocab_api.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/local_dict_service.h"
#include "services/language/language_settings_service.h"
#include "shell/navigation/app_nav.h"
#include "utils/note_text.h"

#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

ReviewScreens::ReviewScreens(QObject *parent)
    : QObject(parent)
{ }

ReviewScreens *ReviewScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new ReviewScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

namespace {

std::function<std::optional<QString>()> nativeLanguage()
{
    QPointer<LanguageSettingsService> language(ServiceLocator::instance().find<LanguageSettingsService>());
    return [language]() -> std::optional<QString> {
        return language ? language->nativeLanguage() : std::nullopt;
    };
}

// Lexicon clips from the dictionary host, then speech, in the settings' accent.
std::function<WordPronouncer *(QObject *)> pronouncerMaker()
{
    return [](QObject *owner) {
        auto &locator = ServiceLocator::instance();
        const AppConfig *config = locator.find<AppConfig>();
        const QUrl host = config ? config->dictHostUrl : AppConfig::resolved().dictHostUrl;
        return DictionaryEntryPoints::makePronouncer(
            locator.find<DictionarySettingsService>(), host.toString(), AppPaths::current(), owner);
    };
}

std::function<QString(const QString &)> translator()
{
    const Translator translate = Gates::translator();
    return [translate](const QString &key) { return translate(key); };
}

} // namespace

ReviewController::Services ReviewScreens::reviewServices()
{
    auto &locator = ServiceLocator::instance();
    ReviewController::Services s;
    s.vocabApi = locator.find<PodcastVocabApi>();
    s.dictApi = locator.find<PodcastDictApi>();
    s.nativeLanguage = nativeLanguage();
    s.translate = translator();
    s.makePronouncer = pronouncerMaker();
    const AppConfig *config = locator.find<AppConfig>();
    s.glimraHost = (config ? config->dictHostUrl : AppConfig::resolved().dictHostUrl).toString();
    return s;
}

VocabDetailController::Services ReviewScreens::detailServices()
{
    auto &locator = ServiceLocator::instance();
    VocabDetailController::Services s;
    s.vocabApi = locator.find<PodcastVocabApi>();
    s.dictApi = locator.find<PodcastDictApi>();
    s.nativeLanguage = nativeLanguage();
    QPointer<DictionarySettingsService> settings(locator.find<DictionarySettingsService>());
    s.enhanced = [settings] { return settings && settings->ecdictEnhanced(); };
    QPointer<LocalDictService> local(locator.find<LocalDictService>());
    s.offlineReady = [local] { return local && local->isReady(); };
    s.offlineLookup = [local](const QString &word, bool enhanced) -> std::optional<DictEntry> {
        return local ? local->lookup(word, enhanced) : std::nullopt;
    };
    s.onDeleted = [](const PodcastVocabItem &item) {
        auto &l = ServiceLocator::instance();
        if (auto *vocabulary = l.find<VocabularyController>())
            vocabulary->removeById(item.id);
        if (auto *dictionary = l.find<DictionaryController>())
            dictionary->forgetSavedWord(item.word);
    };
    s.openEpisode = [](const AppNav::EpisodePlayerRequest &req) { AppNav::openEpisodePlayer(req); };
    s.translate = translator();
    s.makePronouncer = pronouncerMaker();
    return s;
}

ReviewController *ReviewScreens::createReview(const QVariant &, int, QObject *owner)
{
    auto *c = new ReviewController(reviewServices(), owner);
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    c->onInit();
    return c;
}

VocabDetailController *ReviewScreens::createVocabDetail(const QVariant &routeArgument, int, QObject *owner)
{
    const QVariant arg = Gates::unwrap(routeArgument);
    const QString id = arg.typeId() == QMetaType::QString ? arg.toString() : QString();
    auto *c = new VocabDetailController(id, detailServices(), owner);
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    c->onInit();
    return c;
}

void ReviewScreens::reviewClosed(ReviewController *controller)
{
    if (controller)
        controller->onClose();
    // After the current frame, so closing the page is not held up by the reload.
    QTimer::singleShot(0, [] {
        if (auto *vocabulary = ServiceLocator::instance().find<VocabularyController>())
            vocabulary->load();
    });
}

void ReviewScreens::detailClosed(VocabDetailController *controller)
{
    if (controller)
        controller->onClose();
}

void ReviewScreens::openDetail(const QString &vocabId)
{
    AppNav::pushVocabDetail(vocabId);
}

QString ReviewScreens::highlightHtml(const QString &sentence, const QString &word, const QString &color)
{
    return HighlightText::styled(ReviewText::wordSpans(sentence, word), color);
}
