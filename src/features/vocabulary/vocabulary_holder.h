#pragma once

#include "features/vocabulary/vocabulary_controller.h"

#include <QObject>
#include <QPointer>

class AuthController;
class DictionaryController;
class DictionarySettingsService;

// The one vocabulary controller the Vocabulary tab, the word pages and the episode page's notes
// section share. It is made and started on the first ask, so no list loads before a page wants
// one; from then on it follows the session (a sign-in, sign-out or user switch resets its lists
// and loads the next user's) and the enhanced-dictionary switch, for the rest of the process.
class VocabularyHolder : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        VocabularyController::Services services;
        DictionaryController *dictionary = nullptr; // the card's saved words join the lists
        AuthController *auth = nullptr;
        DictionarySettingsService *dictionarySettings = nullptr;
    };
    explicit VocabularyHolder(Inputs inputs, QObject *parent = nullptr);

    // Made, joined and started when missing.
    VocabularyController *controller();
    // The one made so far; none before the first ask.
    VocabularyController *existing() const { return m_controller; }

private:
    Inputs m_in;
    QPointer<VocabularyController> m_controller;
};
