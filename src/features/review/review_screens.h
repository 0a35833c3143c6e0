#pragma once

#include "features/review/review_controller.h"
#include "features/review/vocab_detail_controller.h"
#include "utils/translator.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

class DictionaryController;
class DictionarySettingsService;
class LanguageSettingsService;
class LocalDictService;
class PodcastDictApi;
class PodcastVocabApi;
class QJSEngine;
class QQmlEngine;
class VocabularyHolder;

// What the review and word pages use of the service graph. A missing service leaves its
// feature out.
struct ReviewScreensInputs {
    PodcastVocabApi *vocab = nullptr;
    PodcastDictApi *dict = nullptr;
    LanguageSettingsService *language = nullptr;
    DictionarySettingsService *dictionarySettings = nullptr;
    LocalDictService *localDict = nullptr;
    // Told of a deleted word: the card forgets it was saved.
    DictionaryController *dictionary = nullptr;
    // The Vocabulary tab's lists: a deleted word leaves them, a closed review reloads them.
    VocabularyHolder *vocabulary = nullptr;
    // The dictionary host of the lexicon's clips and pictures; empty: none.
    QString dictHost;
    // A word's voice (the host's clips, then speech), owned by its argument; none: silent.
    std::function<WordPronouncer *(QObject *owner)> makePronouncer;
    Translator translate;
};

// The review and word pages' controllers. Each page owns its own: a word page's controller is
// made for that page's id, never shared with another page. Built by the service graph; QML's
// `ReviewScreens` singleton is the instance the graph built.
class ReviewScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = ReviewScreensInputs;
    explicit ReviewScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static ReviewScreens *create(QQmlEngine *, QJSEngine *);
    static void install(ReviewScreens *screens);
    static ReviewScreens *installed();

    ReviewController::Services reviewServices() const;
    VocabDetailController::Services detailServices() const;

    // Started (the due list loads) and owned by `owner`.
    Q_INVOKABLE ReviewController *createReview(
        const QVariant &routeArgument, int navId, QObject *owner) const;
    // `routeArgument`: the saved word's id as text.
    Q_INVOKABLE VocabDetailController *createVocabDetail(
        const QVariant &routeArgument, int navId, QObject *owner) const;
    // The review page is closing: the vocabulary tab reloads its groups and due count.
    Q_INVOKABLE void reviewClosed(ReviewController *controller) const;
    Q_INVOKABLE static void detailClosed(VocabDetailController *controller);
    Q_INVOKABLE static void openDetail(const QString &vocabId);
    Q_INVOKABLE static QString highlightHtml(
        const QString &sentence, const QString &word, const QString &color);

private:
    Inputs m_in;
};
