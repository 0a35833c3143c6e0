#pragma once

#include "app/app_paths.h"
#include "app/wiring/gates.h"
#include "features/dictionary/dictionary_entry_points.h"
#include "features/review/review_screens.h"
#include "features/vocabulary/vocabulary_holder.h"
#include "features/vocabulary/vocabulary_screens.h"

// The Vocabulary tab's and the word pages' screens over a test's vocabulary and dictionary APIs
// (either may be none), installed for the engines that ask next. `auth` moves the tab's sign-in
// state and renews the shared vocabulary; `dictHost` is where the word pages' clips and pictures
// come from.
struct VocabularyScreensRig {
    VocabularyHolder holder;
    VocabularyScreens vocabulary;
    ReviewScreens review;

    VocabularyScreensRig(PodcastVocabApi *vocab, PodcastDictApi *dict, AuthController *auth = nullptr,
        const QString &dictHost = {})
        : holder(holderInputs(vocab, auth))
        , vocabulary({ &holder, auth, &Gates::signedIn, &Gates::requireLogin, Gates::translator() })
        , review(reviewInputs(vocab, dict, &holder, dictHost))
    {
        VocabularyScreens::install(&vocabulary);
        ReviewScreens::install(&review);
    }

    static VocabularyHolder::Inputs holderInputs(PodcastVocabApi *vocab, AuthController *auth)
    {
        VocabularyHolder::Inputs in;
        in.services.api = vocab;
        in.services.signedIn = &Gates::signedIn;
        in.auth = auth;
        return in;
    }

    static ReviewScreens::Inputs reviewInputs(
        PodcastVocabApi *vocab, PodcastDictApi *dict, VocabularyHolder *holder, const QString &dictHost)
    {
        ReviewScreens::Inputs in;
        in.vocab = vocab;
        in.dict = dict;
        in.vocabulary = holder;
        in.dictHost = dictHost;
        in.makePronouncer = [dictHost](QObject *owner) {
            return DictionaryEntryPoints::makePronouncer(nullptr, dictHost, AppPaths::current(), owner);
        };
        in.translate = Gates::translator();
        return in;
    }
};
