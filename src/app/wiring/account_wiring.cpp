/*
 * Makes the feature API clients on one shared ApiClient, then the note controller, the profile
 * controller and the account deletion that work on top of them. Each object gets the foundation's
 * owner. The auth and dictionary structs must be filled first: the session controller feeds notes
 * and profile, and the dictionary settings feed the vocabulary client.
 */
#include "app/wiring/graph.h"
#include "features/notes/note_controller.h"
#include "features/profile/profile_controller.h"
#include "services/account/account_deletion_service.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_explain_api.h"
#include "services/api/podcast_fave_api.h"
#include "services/api/podcast_note_api.h"
#include "services/api/podcast_transcription_api.h"
#include "services/api/podcast_vocab_api.h"
#include "services/api/user_api.h"
#include "services/dict/dictionary_settings_service.h"
#include "shell/localization/localization_service.h"

namespace Wiring {

FeatureApis buildFeatureApis(
    const Foundation &f, ApiClient *api, const Auth &auth, const DictionarySources &dictionary)
{
    QObject *o = f.owner;
    QPointer<DictionarySettingsService> dictSettings(dictionary.settings);
    // Reads the setting when called, not when wired; false once the settings service is gone.
    auto ecdictEnhanced = [dictSettings] { return dictSettings && dictSettings->ecdictEnhanced(); };
    auto *noteApi = new PodcastNoteApi(api, o);
    auto *notes = new NoteController(noteApi, o);
    notes->watchSession(auth.controller);
    // The account: the profile and the deletion both work on the user API.
    auto *userApi = new UserApi(api, o);
    QPointer<LocalizationService> localization(f.localization);
    auto translate
        = [localization](const QString &key) { return localization ? localization->tr(key, {}) : key; };
    // Fills FeatureApis by position, so the order here must follow the struct's fields.
    return { new PodcastFaveApi(api, o), new PodcastDictApi(api, o),
        new PodcastVocabApi(api, ecdictEnhanced, o), new PodcastExplainApi(api, o), noteApi, notes,
        new PodcastTranscriptionApi(api, o), userApi,
        new ProfileController(auth.controller, userApi, translate, o),
        new AccountDeletionService(userApi, auth.service, f.preferences, f.secrets, o) };
}

} // namespace Wiring
