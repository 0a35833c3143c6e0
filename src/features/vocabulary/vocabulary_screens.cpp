#include "features/vocabulary/vocabulary_screens.h"

#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/dictionary/dictionary_controller.h"
#include "features/vocabulary/vocabulary_links.h"
#include "services/api/podcast_vocab_api.h"
#include "services/auth/auth_controller.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/native_language_source.h"
#include "services/language/language_settings_service.h"
#include "services/logger/log.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/route_tables.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {

bool pageExists(const QString &path)
{
    return PageUrls::resolve(path) != PageUrls::placeholder();
}

constexpr int vocabularyTab = 2;

} // namespace

VocabularyScreens::VocabularyScreens(QObject *parent)
    : QObject(parent)
{
    if (auto *auth = ServiceLocator::instance().find<AuthController>())
        connect(auth, &AuthController::sessionChanged, this, &VocabularyScreens::signedInChanged);
    if (auto *l = LocalizationService::instance())
        connect(l, &LocalizationService::currentLocaleChanged, this, &VocabularyScreens::localeChanged);
}

VocabularyScreens *VocabularyScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new VocabularyScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

VocabularyController::Services VocabularyScreens::services()
{
    auto &locator = ServiceLocator::instance();
    VocabularyController::Services s;
    s.api = locator.find<PodcastVocabApi>();
    QPointer<LanguageSettingsService> language(locator.find<LanguageSettingsService>());
    s.nativeLanguage = [language]() -> std::optional<QString> {
        return language ? language->nativeLanguage() : std::nullopt;
    };
    s.signedIn = &Gates::signedIn;
    const Translator translate = Gates::translator();
    s.translate = [translate](const QString &key) { return translate(key); };
    return s;
}

VocabularyController *VocabularyScreens::ensureController()
{
    auto &locator = ServiceLocator::instance();
    if (auto *existing = locator.find<VocabularyController>())
        return existing;
    auto *controller = new VocabularyController(services(), QCoreApplication::instance());
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    VocabularyLinks::joinDictionary(controller, locator.find<DictionaryController>());
    locator.put<VocabularyController>(controller);
    if (auto *auth = locator.find<AuthController>())
        QObject::connect(auth, &AuthController::sessionChanged, controller,
            [controller] { controller->onSessionChanged(); });
    // The list requests carry the enhanced flag, so the senses differ: reload, no reset.
    if (auto *settings = locator.find<DictionarySettingsService>())
        QObject::connect(settings, &DictionarySettingsService::ecdictEnhancedChanged, controller,
            [controller] { controller->load(); });
    controller->onInit();
    return controller;
}

bool VocabularyScreens::signedIn() const
{
    return Gates::signedIn();
}

QString VocabularyScreens::notesListUrl()
{
    const QString path = u"features/notes/NotesListPage.qml"_s;
    return pageExists(path) ? PageUrls::resolve(path).toString() : QString();
}

bool VocabularyScreens::reviewAvailable()
{
    return pageExists(u"features/review/ReviewPage.qml"_s);
}

bool VocabularyScreens::listAvailable()
{
    return pageExists(u"features/vocabulary/VocabListPage.qml"_s);
}

QStringList VocabularyScreens::narrowWeekdays() const
{
    const QLocale locale = Gates::translator().currentLocale();
    QStringList names;
    for (int d : { 7, 1, 2, 3, 4, 5, 6 })
        names.append(locale.dayName(d, QLocale::NarrowFormat));
    return names;
}

void VocabularyScreens::requireLogin() const
{
    Gates::requireLogin();
}

void VocabularyScreens::openReview() const
{
    if (!reviewAvailable())
        return;
    AppNav::openReview();
}

void VocabularyScreens::openList(int group) const
{
    if (!listAvailable())
        return;
    ensureController()->setGroupFilter(VocabGroups::fromInt(group));
    try {
        AppNav::pushInTab(u"/vocab-list"_s, vocabularyTab, {}, true);
    } catch (const std::exception &e) {
        Log::warning(u"[Vocabulary] Open the word list failed: "_s + QString::fromUtf8(e.what()));
    }
}

void VocabularyScreens::clearTabPane() const
{
    AppNav::clearTabPane();
}
