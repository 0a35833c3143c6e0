/*
 * Creates the vocabulary controller on first request, connects it to the dictionary, session and
 * settings, and returns the same one from then on. Session changes empty and reload it, while a
 * dictionary setting only reloads.
 */
#include "features/vocabulary/vocabulary_holder.h"

#include "features/vocabulary/vocabulary_links.h"
#include "services/auth/auth_controller.h"
#include "services/dict/dictionary_settings_service.h"

#include <QQmlEngine>

VocabularyHolder::VocabularyHolder(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

VocabularyController *VocabularyHolder::controller()
{
    if (m_controller)
        return m_controller;
    auto *controller = new VocabularyController(m_in.services, this);
    // Keeps the QML engine from garbage-collecting an object that this holder owns as parent.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    m_controller = controller;
    VocabularyLinks::joinDictionary(controller, m_in.dictionary);
    if (m_in.auth)
        connect(m_in.auth, &AuthController::sessionChanged, controller,
            [controller] { controller->onSessionChanged(); });
    // The list requests carry the enhanced flag, so the senses differ: reload, no reset.
    if (m_in.dictionarySettings)
        connect(m_in.dictionarySettings, &DictionarySettingsService::ecdictEnhancedChanged, controller,
            [controller] { controller->load(); });
    // Comes last, so the first load starts with the connections in place.
    controller->onInit();
    return controller;
}
