/*
 * Wires word lookup from its sources up to what the user sees. buildDictionarySources starts the
 * offline dictionary, its settings and MDict; buildDictionary puts the controller, the card
 * presenter and the clipboard lookup on them. buildScreenLookup adds the screen lookup and the
 * window-close service, and buildVocabulary makes the holder that uses the dictionary controller.
 * The sources come first, since the feature APIs and the later steps here take them. The state of
 * the player and of minor mode is read through a QPointer when asked, so a destroyed service
 * counts as "not playing" or "off".
 */
#include "app/app_binding.h"
#include "app/app_paths.h"
#include "app/wiring/gates.h"
#include "app/wiring/graph.h"
#include "channel_names.h"
#include "features/clipboard_lookup/clipboard_lookup_service.h"
#include "features/detail_lookup/detail_lookup_launcher.h"
#include "features/dictionary/dictionary_card_surface.h"
#include "features/dictionary/dictionary_controller.h"
#include "features/dictionary/dictionary_entry_points.h"
#include "features/dictionary/dictionary_presenter.h"
#include "features/screen_lookup/screen_lookup_entry_points.h"
#include "features/vocabulary/vocabulary_holder.h"
#include "features/window_close/close_dialog_ui.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_vocab_api.h"
#include "services/audio/audio_cache.h"
#include "services/audio/audio_player_service.h"
#include "services/audio/streaming_audio_engine.h"
#include "services/auth/auth_controller.h"
#include "services/dict/dict_query.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/local_dict_service.h"
#include "services/dict/mdict_service.h"
#include "services/language/language_settings_service.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/screen_lookup/screen_lookup_settings.h"
#include "services/window/window_close_service.h"
#include "shell/navigation/app_nav.h"

#include <QQuickItem>
#include <QSslCertificate>

using namespace Qt::StringLiterals;

namespace Wiring {

DictionarySources buildDictionarySources(const Foundation &f, const Settings &settings)
{
    QObject *o = f.owner;
    // With a support folder of /data/support the dictionary gets /data/support/dict.
    auto *localDict = new LocalDictService({ AppPaths::support() + u"/dict"_s }, f.config.dictHostUrl, o);
    localDict->onInit();
    // After the offline dictionary: the source rules follow its status and the native language.
    auto *dictSettings = new DictionarySettingsService(f.store, localDict, settings.language, o);
    dictSettings->onInit();
    auto *mdictStore = new FileMdictStore(FileMdictStore::folderIn(AppPaths::support()), o);
    // Only a configured certificate file changes the link options; otherwise the store keeps those
    // it was made with. A file without a readable PEM certificate yields an empty list, not an
    // error.
    if (!f.config.loopbackCaFile.isEmpty()) {
        MdictLinkOptions link;
        link.loopbackCa = QSslCertificate::fromPath(f.config.loopbackCaFile, QSsl::Pem);
        mdictStore->setLinkOptions(link);
    }
    auto *mdict = new MdictService(mdictStore, dictSettings, o);
    // MDict sounds play from a copy in the player cache, the folder the engine opens files in.
    const StoragePaths paths = AppPaths::current();
    // Each call makes a new engine, and no owner is given to it here. paths is captured by value
    // because the function is kept and called after this one has returned.
    mdict->setAudio({ [paths]() -> AudioEngine * { return new StreamingAudioEngine(AudioCache(paths)); },
        AudioCache(paths).playerCacheDir() + u"/mdict_sound"_s });
    // Comes last, so the link options and the audio are already set when the service starts.
    mdict->onInit();
    return { localDict, dictSettings, mdict };
}

Dictionary buildDictionary(const Foundation &f, const Auth &auth, const Settings &settings,
    const DictionarySources &sources, const FeatureApis &apis, const Playback &playback)
{
    QObject *o = f.owner;
    QPointer<AudioPlayerService> player(playback.player);
    // In order: is it playing, pause, resume. Without a player the first answers false and the
    // other two do nothing.
    DictionaryController::Player lookupPlayer {
        [player] { return player && player->playing(); },
        [player] {
            if (player)
                player->requestPause();
        },
        [player] {
            if (player)
                player->requestResume();
        },
    };
    // This DictQuery belongs to the card's controller; the screen lookup makes a second one over
    // the same sources.
    auto *dictionary = new DictionaryController(lookupPlayer,
        new DictQuery(apis.dict, settings.language, sources.localDict, sources.mdict, o), apis.vocab,
        settings.language, sources.localDict, sources.mdict, sources.settings,
        DictionaryEntryPoints::makePronouncer(
            sources.settings, f.config.dictHostUrl.toString(), AppPaths::current(), o),
        o);
    dictionary->onInit();
    // dictionary is also the context object, so Qt drops the connection when it is destroyed and
    // the plain pointer in the lambda is not used after that.
    QObject::connect(auth.controller, &AuthController::sessionChanged, dictionary,
        [dictionary] { dictionary->onSessionChanged(); });
    DictionaryCardSurface::CardServices cardServices;
    cardServices.settings = sources.settings;
    cardServices.localDict = sources.localDict;
    cardServices.mdictService = sources.mdict;
    cardServices.glimraHost = f.config.dictHostUrl.toString();
    QPointer<MinorModeService> minorMode(settings.minorMode);
    // The function gives the state at the moment of asking; the notifier below is the same
    // service, handed over as an object.
    cardServices.minorMode = [minorMode] { return minorMode && minorMode->isEnabled(); };
    cardServices.minorModeNotifier = settings.minorMode;
    // A guest who taps a word is offered the sign-in page first.
    auto *presenter = new DictionaryPresenter(
        dictionary, DictionaryCardSurface::forApp(dictionary, &Gates::requireLogin, cardServices), o);
    // Words tapped in titles, notes and summaries: the card without sentence, context or the
    // vocabulary button.
    DetailLookupLauncher::instance()->setCardOpener(
        [presenter = QPointer(presenter)](QQuickItem *context, const QString &word, QPointF at) {
            // The launcher is a singleton and keeps this opener, so a tap can arrive after the
            // presenter is gone; it then does nothing.
            if (presenter)
                presenter->show(context, word, QVariant(at), false);
        });
    auto *clipboardLookup = new ClipboardLookupService(
        sources.settings, DictionaryEntryPoints::clipboardOperations(dictionary, presenter), o);
    clipboardLookup->watchApplicationState();
    return { dictionary, presenter, clipboardLookup };
}

ScreenLookup buildScreenLookup(const Foundation &f, const Auth &auth, const Settings &settings,
    const DictionarySources &sources, const FeatureApis &apis, const Playback &playback)
{
    QObject *o = f.owner;
    // The signed-in flag starts from the session of this moment and follows every change
    // after it; the screen lookup reads it.
    auto *signedIn = new SignedInFlag(auth.controller->signedIn(), o);
    QPointer<AuthController> authRef(auth.controller);
    // Asks the controller again at each change; a controller that is gone counts as signed out.
    QObject::connect(auth.controller, &AuthController::sessionChanged, signedIn,
        [signedIn, authRef] { signedIn->set(authRef && authRef->signedIn()); });
    QPointer<AudioPlayerService> player(playback.player);
    auto playing = [player] { return player && player->playing(); };
    QPointer<MinorModeService> minorMode(settings.minorMode);
    auto minorModeEnabled = [minorMode] { return minorMode && minorMode->isEnabled(); };
    auto openDictionarySettings = [] { AppNav::openDictionarySettings(); };
    auto *controller = new ScreenLookupController(sources.settings, playing, signedIn, sources.mdict,
        minorModeEnabled, openDictionarySettings,
        new MethodChannelScreenLookupPlatform(f.messenger.data(), ChannelNames::screenLookup, o),
        new DictQuery(apis.dict, settings.language, sources.localDict, sources.mdict, o),
        new ScreenLookupSettings(f.store, o),
        ScreenLookupEntryPoints::appOptions(
            sources.settings, f.config.dictHostUrl.toString(), AppPaths::current(), o),
        o);
    // The controller is started before the appearance bridge and the window-close service; the
    // bridge works on it.
    controller->onInit();
    ScreenLookupEntryPoints::startAppearanceBridge(controller, f.localization, o);
    auto *windowClose = new WindowCloseService(f.messenger, f.store, CloseDialogUi::make(), o);
    windowClose->init();
    return { signedIn, controller, windowClose };
}

VocabularyHolder *buildVocabulary(const Foundation &f, const Auth &auth, const Settings &settings,
    const DictionarySources &sources, const FeatureApis &apis, const Dictionary &dictionary)
{
    VocabularyHolder::Inputs in;
    in.services.api = apis.vocab;
    QPointer<LanguageSettingsService> language(settings.language);
    // Gives nullopt once the language service is gone, the same type of answer as a language not
    // chosen.
    in.services.nativeLanguage = [language]() -> std::optional<QString> {
        return language ? language->nativeLanguage() : std::nullopt;
    };
    // Looks the auth controller up in the locator at each call, unlike in.auth below, so it
    // answers false until one is registered.
    in.services.signedIn = &Gates::signedIn;
    // Copied into the lambda, which outlives this function. The wrapper takes the key alone, so
    // texts asked for here carry no parameters.
    const Translator translate = Gates::translator();
    in.services.translate = [translate](const QString &key) { return translate(key); };
    in.dictionary = dictionary.controller;
    in.auth = auth.controller;
    in.dictionarySettings = sources.settings;
    return new VocabularyHolder(std::move(in), f.owner);
}

} // namespace Wiring
