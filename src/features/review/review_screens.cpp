/*
 * Builds the controllers behind the review page and the word page and wires them to the app's
 * services. Each create call packs fresh callbacks from the one stored set of inputs, hands them
 * to a new controller, ties that to the page's owner and starts it. When a page closes, its
 * controller is passed back to be shut down. The vocabulary lists catch up after a review closes,
 * or at once when a word is deleted. The callbacks made here hold services weakly, so they may
 * outlive them.
 */
#include "features/review/review_screens.h"

#include "features/dictionary/dictionary_controller.h"
#include "features/review/review_text.h"
#include "features/vocabulary/vocabulary_holder.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_vocab_api.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/local_dict_service.h"
#include "services/language/language_settings_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/qml_argument.h"
#include "shell/screens/built_screens.h"
#include "utils/note_text.h"

#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

std::function<std::optional<QString>()> nativeLanguage(LanguageSettingsService *settings)
{
    // The lambda can run long after it was made, so it asks a weak pointer on each call: a
    // language service deleted meanwhile reads as no language set.
    QPointer<LanguageSettingsService> language(settings);
    return [language]() -> std::optional<QString> {
        return language ? language->nativeLanguage() : std::nullopt;
    };
}

std::function<QString(const QString &)> keyTranslator(const Translator &translate)
{
    return [translate](const QString &key) { return translate(key); };
}

} // namespace

ReviewScreens::ReviewScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

// The constructor needs Inputs, so QML's engine cannot make the singleton itself and calls this
// instead; both arguments are ignored.
ReviewScreens *ReviewScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<ReviewScreens>::forEngine();
}

void ReviewScreens::install(ReviewScreens *screens)
{
    BuiltScreens<ReviewScreens>::install(screens);
}

ReviewScreens *ReviewScreens::installed()
{
    return BuiltScreens<ReviewScreens>::installed();
}

ReviewController::Services ReviewScreens::reviewServices() const
{
    ReviewController::Services s;
    s.vocabApi = m_in.vocab;
    s.dictApi = m_in.dict;
    s.nativeLanguage = nativeLanguage(m_in.language);
    s.translate = keyTranslator(m_in.translate);
    s.makePronouncer = m_in.makePronouncer;
    s.glimraHost = m_in.dictHost;
    return s;
}

VocabDetailController::Services ReviewScreens::detailServices() const
{
    VocabDetailController::Services s;
    s.vocabApi = m_in.vocab;
    s.dictApi = m_in.dict;
    s.nativeLanguage = nativeLanguage(m_in.language);
    QPointer<DictionarySettingsService> settings(m_in.dictionarySettings);
    s.enhanced = [settings] { return settings && settings->ecdictEnhanced(); };
    QPointer<LocalDictService> local(m_in.localDict);
    s.offlineReady = [local] { return local && local->isReady(); };
    s.offlineLookup = [local](const QString &word, bool enhanced) -> std::optional<DictEntry> {
        return local ? local->lookup(word, enhanced) : std::nullopt;
    };
    QPointer<VocabularyHolder> holder(m_in.vocabulary);
    QPointer<DictionaryController> dictionary(m_in.dictionary);
    // Captures the two receivers and nothing of this object or the page, so deleteWord can still
    // call it once its page is gone.
    s.onDeleted = [holder, dictionary](const PodcastVocabItem &item) {
        // Only lists already shown hold the word; none is made for it.
        if (VocabularyController *vocabulary = holder ? holder->existing() : nullptr)
            vocabulary->removeById(item.id);
        if (dictionary)
            dictionary->forgetSavedWord(item.word);
    };
    s.openEpisode = [](const AppNav::EpisodePlayerRequest &req) { AppNav::openEpisodePlayer(req); };
    s.translate = keyTranslator(m_in.translate);
    s.makePronouncer = m_in.makePronouncer;
    return s;
}

ReviewController *ReviewScreens::createReview(const QVariant &, int, QObject *owner) const
{
    auto *c = new ReviewController(reviewServices(), owner);
    // The owner, as parent, deletes the controller; the mark keeps QML's garbage collector from
    // doing so as well.
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    c->onInit();
    return c;
}

VocabDetailController *ReviewScreens::createVocabDetail(
    const QVariant &routeArgument, int, QObject *owner) const
{
    const QVariant arg = QmlArgument::plain(routeArgument);
    // Only text counts as an id: a number 42 left after plain() gives an empty id, not "42", and
    // the page still gets a controller.
    const QString id = arg.typeId() == QMetaType::QString ? arg.toString() : QString();
    auto *c = new VocabDetailController(id, detailServices(), owner);
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    c->onInit();
    return c;
}

void ReviewScreens::reviewClosed(ReviewController *controller) const
{
    if (controller)
        controller->onClose();
    // After the current frame, so closing the page is not held up by the reload.
    QPointer<VocabularyHolder> holder(m_in.vocabulary);
    QTimer::singleShot(0, [holder] {
        // Checked when the timer fires, since the holder may be deleted between the close and the
        // next turn of the event loop.
        if (VocabularyController *vocabulary = holder ? holder->existing() : nullptr)
            vocabulary->load();
    });
}

// No list reload here, unlike reviewClosed: a deletion on this page has already reached the lists
// through onDeleted.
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
