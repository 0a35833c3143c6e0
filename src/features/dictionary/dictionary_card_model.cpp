/*
 * Derives what the card shows from the controller's current entry and state, and turns taps into
 * controller calls. The getters compute their values on each read and keep no copy, so one changed
 * signal, fed by the controller and the accent setting, is enough to refresh them all. Adding a
 * word, downloading and playing sounds run as coroutines that hold guarded pointers, because the
 * card or the controller may be gone when they resume.
 */
#include "features/dictionary/dictionary_card_model.h"

#include "features/dictionary/dictionary_card_content.h"
#include "features/dictionary/dictionary_controller.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/glimra_media.h"
#include "services/dict/local_dict_service.h"
#include "services/dict/mdict/mdict_store.h"
#include "services/logger/log.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {
// Runs a task for a tap; a failure is logged, never raised into QML.
QCoro::Task<> detached(QCoro::Task<> task, QString what)
{
    try {
        // The task and its label are taken by value, so both live in this coroutine's frame until
        // the awaited work ends, even though callers drop the returned task.
        co_await std::move(task);
    } catch (const std::exception &e) {
        Log::warning(what + u" failed: "_s + QString::fromUtf8(e.what()));
    }
}
} // namespace

DictionaryCardModel::DictionaryCardModel(DictionaryController *controller, Options options, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_options(std::move(options))
{
    if (controller) {
        // These signals all lead to the same changed, so a getter that reads another controller
        // field needs that field's signal in this list.
        for (auto signal : { &DictionaryController::currentWordChanged, &DictionaryController::loadingChanged,
                 &DictionaryController::errorKindChanged, &DictionaryController::entryChanged,
                 &DictionaryController::downloadPromptVisibleChanged, &DictionaryController::historyChanged,
                 &DictionaryController::addingWordChanged, &DictionaryController::savedWordsChanged })
            connect(controller, signal, this, &DictionaryCardModel::changed);
    }
    // The accent affects the phonetic lines and accentName, which no controller signal covers.
    if (m_options.settings)
        connect(m_options.settings, &DictionarySettingsService::accentChanged, this,
            &DictionaryCardModel::changed);
}

// Null when the controller is gone or has no entry. A non-null result therefore also proves that
// m_controller is set, which is why the getters below use it without another check. The pointer
// leads into the controller's state, so use it at once and do not keep it across a lookup or a
// co_await.
const DictEntry *DictionaryCardModel::entry() const
{
    if (!m_controller || !m_controller->entry())
        return nullptr;
    return &*m_controller->entry();
}

PronunciationAccent DictionaryCardModel::accentSetting() const
{
    return m_options.settings ? m_options.settings->accent() : PronunciationAccent::American;
}

QString DictionaryCardModel::bodyState() const
{
    if (!m_controller)
        return {};
    // A stale error or entry never shows under the spinner.
    if (m_controller->loading())
        return u"loading"_s;
    // An error also wins over an entry that is still held.
    if (m_controller->errorKind())
        return u"error"_s;
    if (const DictEntry *e = entry())
        return e->mdict ? u"mdict"_s : u"entry"_s;
    return {};
}

// The entry's own spelling wins; until there is an entry the word being looked up stands in, so
// the header has a title while loading.
QString DictionaryCardModel::titleWord() const
{
    if (const DictEntry *e = entry())
        return e->word;
    return m_controller ? m_controller->currentWordText() : QString();
}

QString DictionaryCardModel::errorKind() const
{
    // Hidden while loading, in step with bodyState, so an old error does not linger during a
    // retry.
    return m_controller && !m_controller->loading() ? m_controller->errorKindName() : QString();
}

bool DictionaryCardModel::canGoBack() const
{
    return m_controller && m_controller->canGoBack();
}

bool DictionaryCardModel::downloadPrompt() const
{
    return m_controller && m_controller->downloadPromptVisible();
}

bool DictionaryCardModel::addVocabSaved() const
{
    const DictEntry *e = entry();
    return e && m_controller->isSaved(e->word);
}

bool DictionaryCardModel::addVocabEnabled() const
{
    // Needs an entry, a saved-words list that is ready, a word not yet in it and no add in
    // progress. addWord tests the same condition again.
    return entry() && m_controller->savedWordsReady() && !addVocabSaved() && !m_controller->addingWord();
}

bool DictionaryCardModel::addVocabBusy() const
{
    return m_controller && m_controller->addingWord();
}

QString DictionaryCardModel::baseFormRow() const
{
    const DictEntry *e = entry();
    // Only LLM and MDict entries get this row; for other sources it stays empty even when the
    // entry has a base form.
    if (!e || !(e->source == DictSource::Llm || e->source == DictSource::Mdict) || !e->hasBaseForm())
        return {};
    return e->baseForm->trimmed();
}

bool DictionaryCardModel::showPhonetics() const
{
    const DictEntry *e = entry();
    // ECDICT entries keep the row even without a phonetic.
    return e && (!e->phonetics.isEmpty() || DictSources::isEcdict(e->source));
}

bool DictionaryCardModel::plainPhonetic() const
{
    const DictEntry *e = entry();
    return e && e->isPlainEcdict();
}

QString DictionaryCardModel::plainPhoneticText() const
{
    const DictEntry *e = entry();
    return e ? DictionaryCardContent::plainPhonetic(*e).text : QString();
}

QStringList DictionaryCardModel::plainLabels() const
{
    const DictEntry *e = entry();
    return e ? DictionaryCardContent::plainPhonetic(*e).labels : QStringList();
}

QVariantList DictionaryCardModel::phoneticLines() const
{
    const DictEntry *e = entry();
    // Plain ECDICT entries are drawn from plainPhoneticText and plainLabels instead, so the two
    // forms never appear together.
    if (!e || e->isPlainEcdict())
        return {};
    return DictionaryCardContent::toVariant(DictionaryCardContent::phoneticLines(*e, accentSetting()));
}

bool DictionaryCardModel::headerSpeaker() const
{
    const DictEntry *e = entry();
    // The header offers its own speaker for an MDict entry only when there is no page or the page
    // has no audio of its own.
    return e && e->source == DictSource::Mdict && (!e->mdict || !e->mdict->hasAudio);
}

QVariantList DictionaryCardModel::senses() const
{
    QVariantList out;
    const DictEntry *e = entry();
    if (!e)
        return out;
    // Missing optional texts become empty strings, so each map has the same five keys and QML can
    // test for emptiness alone.
    for (const DictSense &s : e->senses)
        out.append(QVariantMap { { u"pos"_s, s.partOfSpeech.trimmed() }, { u"definition"_s, s.definition },
            { u"definitionEn"_s, s.definitionEn.value_or(QString()) },
            { u"example"_s, s.example.value_or(QString()) },
            { u"exampleTranslation"_s, s.exampleTranslation.value_or(QString()) } });
    return out;
}

QString DictionaryCardModel::thumbUrl() const
{
    const DictEntry *e = entry();
    if (!e || m_options.glimraHost.isEmpty())
        return {};
    // The entry may have no thumbnail address; that too ends as an empty string.
    const std::optional<QString> url = GlimraMedia(m_options.glimraHost).thumbUrl(e->glimraId, e->media);
    return url.value_or(QString());
}

QVariantList DictionaryCardModel::sections() const
{
    const DictEntry *e = entry();
    // The examples travel beside the sections because a Section has no field for them.
    return e ? DictionaryCardContent::toVariant(DictionaryCardContent::sections(*e), e->examples)
             : QVariantList();
}

bool DictionaryCardModel::attribution() const
{
    const DictEntry *e = entry();
    return e && e->glimraId && !e->glimraId->isEmpty();
}

QString DictionaryCardModel::mdictKey() const
{
    const DictEntry *e = entry();
    // The folder keeps the same word in two bundles apart: folder "d1" and word "run" give
    // "d1:run".
    return e && e->mdict ? e->mdict->bundle.directory + u':' + e->word : QString();
}

QString DictionaryCardModel::mdictBundleId() const
{
    const DictEntry *e = entry();
    return e && e->mdict ? e->mdict->bundle.id : QString();
}

QString DictionaryCardModel::accentName() const
{
    return accentSetting() == PronunciationAccent::British ? u"british"_s : u"american"_s;
}

QString DictionaryCardModel::mdictHtml() const
{
    const DictEntry *e = entry();
    return e && e->mdict ? e->mdict->html : QString();
}

void DictionaryCardModel::speak(const QString &accent)
{
    if (!m_controller)
        return;
    // Left empty for text other than the two names, which hands the choice to the setting.
    std::optional<PronunciationAccent> a;
    if (accent == u"american")
        a = PronunciationAccent::American;
    else if (accent == u"british")
        a = PronunciationAccent::British;
    detached(m_controller->speak(a), u"Speak"_s);
}

void DictionaryCardModel::speakExample(int index)
{
    const DictEntry *e = entry();
    // The index comes from QML and is checked against the current entry, which may have fewer
    // examples than the one that was drawn.
    if (!e || index < 0 || index >= e->examples.size())
        return;
    detached(m_controller->speakExample(e->examples[index]), u"Speak example"_s);
}

void DictionaryCardModel::lookupWord(const QString &word)
{
    if (m_controller)
        m_controller->lookupWord(word);
}

void DictionaryCardModel::goBack()
{
    if (m_controller)
        m_controller->goBack();
}

void DictionaryCardModel::retry()
{
    if (m_controller)
        m_controller->retry();
}

void DictionaryCardModel::lookupWithLlm()
{
    if (m_controller)
        m_controller->lookupWithLlm();
}

void DictionaryCardModel::addWord()
{
    // Guards against a tap that arrives after the button's state has changed, such as a second one
    // while the first add is running.
    if (!addVocabEnabled())
        return;
    // The pointers are parameters, not captures: parameters are copied into the coroutine frame,
    // while captures would die with the temporary lambda at the first suspension. The other
    // coroutines below follow the same pattern.
    [](QPointer<DictionaryCardModel> self, QPointer<DictionaryController> controller) -> QCoro::Task<> {
        if (!controller)
            co_return;
        const VocabAddOutcome outcome = co_await controller->addCurrentWord();
        // The card may have been destroyed or hidden during the wait, so self is tested before it
        // is used.
        if (!self || !self->m_shown)
            co_return;
        switch (outcome) {
        case VocabAddOutcome::Added:
            Q_EMIT self->addFinished(u"added"_s);
            break;
        case VocabAddOutcome::AlreadySaved:
            Q_EMIT self->addFinished(u"alreadySaved"_s);
            break;
        case VocabAddOutcome::Failed:
            Q_EMIT self->addFinished(u"failed"_s);
            break;
        }
    }(this, m_controller);
}

void DictionaryCardModel::closeDownloadPrompt()
{
    if (m_controller)
        m_controller->hideDownloadPrompt();
}

void DictionaryCardModel::downloadPromptShown()
{
    // A card already marked as gone does not count as having shown the prompt.
    if (m_controller && m_shown)
        m_controller->markDownloadPromptShown();
}

void DictionaryCardModel::downloadAndUse()
{
    if (!m_controller)
        return;
    [](QPointer<DictionaryCardModel> self, QPointer<DictionaryController> controller,
        QPointer<LocalDictService> local) -> QCoro::Task<> {
        try {
            if (controller)
                co_await controller->downloadEcdict();
        } catch (const std::exception &e) {
            // A failure is only logged here; the outcome reported below comes from the database's
            // status, so an exception does not by itself mean false.
            Log::warning(u"Dictionary download failed: "_s + QString::fromUtf8(e.what()));
        }
        if (!self || !self->m_shown)
            co_return;
        // A download that was already running is no failure: its end changes the status.
        const bool ok = local
            && (local->status() == LocalDictStatus::Ready || local->status() == LocalDictStatus::Downloading);
        Q_EMIT self->downloadFinished(ok);
    }(this, m_controller, m_options.localDict);
}

void DictionaryCardModel::playMdictAudio(const QString &reference)
{
    if (!m_controller)
        return;
    [](QPointer<DictionaryCardModel> self, QPointer<DictionaryController> controller,
        QString ref) -> QCoro::Task<> {
        // Starts as false so that an exception or a vanished controller also ends in
        // mdictAudioMissing.
        bool played = false;
        try {
            if (controller)
                played = co_await controller->playMdictAudio(ref);
        } catch (const std::exception &e) {
            Log::warning(u"MDict audio failed: "_s + QString::fromUtf8(e.what()));
        }
        if (self && !played)
            Q_EMIT self->mdictAudioMissing();
    }(this, m_controller, reference);
}

// Both links use the title word, so they also work while loading or after an error;
// externalEnabled is false when that word is empty.
QUrl DictionaryCardModel::youdaoUrl() const
{
    return DictionaryCardContent::youdaoUrl(titleWord());
}

QUrl DictionaryCardModel::icibaUrl() const
{
    return DictionaryCardContent::icibaUrl(titleWord());
}
