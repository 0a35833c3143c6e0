/*
 * Feeds the dictionary settings page and carries out its taps. The getters read the settings,
 * language and dictionary services anew through weak pointers, with a fixed fallback when one is
 * absent, and the signals of those services are merged into one changed signal that makes QML read
 * again. Choices are written to the settings service, not kept here. The download runs as a
 * coroutine that can outlive the page, so it holds its own pointers to the services and checks
 * them after the wait.
 */
#include "features/settings/local_dict_page_controller.h"

#include "features/screen_lookup/screen_lookup_entry_points.h"
#include "features/screen_lookup/screen_lookup_section_controller.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/mdict_service.h"
#include "services/dict/native_language_source.h"
#include "services/logger/log.h"

#include <cmath>

using namespace Qt::StringLiterals;

LocalDictPageController::LocalDictPageController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (auto *s = m_services.settings.data()) {
        // A braced list needs one common element type, so a signal with different parameters has
        // to be connected separately.
        for (auto signal :
            { &DictionarySettingsService::sourceChanged, &DictionarySettingsService::mdictIdChanged,
                &DictionarySettingsService::ecdictEnhancedChanged,
                &DictionarySettingsService::autoPronounceChanged,
                &DictionarySettingsService::clipboardLookupChanged,
                &DictionarySettingsService::accentChanged })
            connect(s, signal, this, &LocalDictPageController::changed);
    }
    if (auto *l = m_services.localDict.data()) {
        connect(l, &LocalDictService::statusChanged, this, &LocalDictPageController::changed);
        connect(l, &LocalDictService::progressChanged, this, &LocalDictPageController::changed);
    }
    if (auto *n = m_services.language.data())
        connect(n, &NativeLanguageSource::nativeLanguageChanged, this, &LocalDictPageController::changed);
    if (m_services.mdict) {
        // Parented to this page, so it is destroyed with it. It is made once here, which is why
        // the rows are a constant property.
        m_mdictRows = new MdictRowsController(m_services.mdict, m_services.settings, this);
        // The definition-language slot follows the selected bundle's catalog entry too.
        connect(m_mdictRows, &MdictRowsController::rowsChanged, this, &LocalDictPageController::changed);
    }
    if (m_services.screenLookup)
        m_screenLookupSection = new ScreenLookupSectionController(
            m_services.screenLookup, ScreenLookupEntryPoints::sectionOptions(), this);
}

DictSource LocalDictPageController::source() const
{
    // Without settings the page behaves as if the online source were chosen.
    return m_services.settings ? m_services.settings->source() : DictSource::EcdictOnline;
}

bool LocalDictPageController::chineseLearner() const
{
    // An exact match: "zh-Hant" or a longer tag such as "zh-Hans-CN" gives false.
    return m_services.language && m_services.language->nativeLanguage() == u"zh-Hans"_s;
}

bool LocalDictPageController::ecdictSelected() const
{
    return DictSources::isEcdict(source());
}

bool LocalDictPageController::llmSelected() const
{
    return source() == DictSource::Llm;
}

QString LocalDictPageController::offlineStatus() const
{
    // A missing service reads as not downloaded. That case breaks to the last return, which also
    // covers a status without a case.
    switch (m_services.localDict ? m_services.localDict->status() : LocalDictStatus::NotDownloaded) {
    case LocalDictStatus::Ready:
        return u"ready"_s;
    case LocalDictStatus::Downloading:
        return u"downloading"_s;
    case LocalDictStatus::NotDownloaded:
        break;
    }
    return u"notDownloaded"_s;
}

int LocalDictPageController::progressPercent() const
{
    const double p = m_services.localDict ? m_services.localDict->progress() : 0;
    // Clamped before rounding, so 0.426 gives 43 and 1.2 gives 100.
    return int(std::lround(std::clamp(p, 0.0, 1.0) * 100));
}

bool LocalDictPageController::ecdictEnhanced() const
{
    return m_services.settings && m_services.settings->ecdictEnhanced();
}

bool LocalDictPageController::autoPronounce() const
{
    return m_services.settings && m_services.settings->autoPronounce();
}

bool LocalDictPageController::clipboardLookup() const
{
    return m_services.settings && m_services.settings->clipboardLookup();
}

QString LocalDictPageController::accent() const
{
    return PronunciationAccents::name(
        m_services.settings ? m_services.settings->accent() : PronunciationAccent::American);
}

bool LocalDictPageController::definitionLanguageSlot() const
{
    // The source is tested first, so an Oxford bundle counts only while MDict is the active
    // source. MdictRowsController::languageRowShown applies the same conditions, and the two must
    // agree.
    if (source() != DictSource::Mdict || !m_services.mdict)
        return false;
    const std::optional<MdictBundle> bundle = m_services.mdict->selectedBundle();
    return bundle && bundle->oxford;
}

// The flag decides whether a failed download is announced. Passing it on also lets the rows
// controller answer an open replace question with no when the page is left.
void LocalDictPageController::setShown(bool shown)
{
    m_shown = shown;
    if (m_mdictRows)
        m_mdictRows->setShown(shown);
}

void LocalDictPageController::tapEcdict()
{
    // Either ECDICT source counts as selected, so a tap on the active tile never switches between
    // online and offline.
    if (!m_services.settings || ecdictSelected())
        return;
    const bool ready = m_services.localDict && m_services.localDict->isReady();
    m_services.settings->setSource(ready ? DictSource::EcdictOffline : DictSource::EcdictOnline);
}

void LocalDictPageController::tapLlm()
{
    if (m_services.settings)
        m_services.settings->setSource(DictSource::Llm);
}

void LocalDictPageController::downloadAndUse()
{
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine frame,
    // while captures would die with the temporary lambda at the end of this statement.
    [](QPointer<LocalDictPageController> self) -> QCoro::Task<> {
        if (self)
            co_await self->runDownloadAndUse();
    }(this);
}

QCoro::Task<> LocalDictPageController::runDownloadAndUse()
{
    QPointer<LocalDictPageController> self(this);
    // Copies in the coroutine frame, because the page may be destroyed during the wait. After
    // co_await, members may be reached only through a checked self.
    QPointer<DictionarySettingsService> settings = m_services.settings;
    QPointer<LocalDictService> local = m_services.localDict;
    if (!settings)
        co_return;
    // Set before the wait, so the online source applies while the download runs. It also lets the
    // test at the end notice that the user has since picked a source outside ECDICT.
    settings->setSource(DictSource::EcdictOnline);
    // Copied so that the function object outlives the page if its coroutine is still running then.
    auto download = m_services.download;
    // The starting value stands when the download throws or when there is neither a callback nor a
    // local service, so both cases count as failures.
    LocalDictDownloadOutcome outcome = LocalDictDownloadOutcome::Failed;
    try {
        if (download)
            outcome = co_await download();
        else if (local)
            outcome = co_await local->download();
    } catch (const std::exception &e) {
        Log::warning(u"[LocalDict] download failed: "_s + QString::fromUtf8(e.what()));
    }
    if (outcome == LocalDictDownloadOutcome::Installed) {
        // Both conditions are checked anew after the wait: a learner who moved to the LLM
        // meanwhile keeps it, with the database installed. The switch does not need the page, so
        // it also happens after the page is gone.
        if (settings && DictSources::isEcdict(settings->source()))
            settings->setSource(DictSource::EcdictOffline);
        co_return;
    }
    // A download that was already running goes on: its end changes the status.
    if (outcome == LocalDictDownloadOutcome::Failed && self && self->m_shown)
        Q_EMIT self->downloadFailed();
}

void LocalDictPageController::deleteOffline()
{
    if (m_services.localDict)
        m_services.localDict->remove();
    // Only an ECDICT source is moved; an LLM or MDict choice survives the deletion.
    if (m_services.settings && DictSources::isEcdict(source()))
        m_services.settings->setSource(DictSource::EcdictOnline);
}

// Like the setters below, this keeps no copy: the displayed value is read back from the settings
// service, and without that service the call does nothing.
void LocalDictPageController::setEcdictEnhanced(bool on)
{
    if (m_services.settings)
        m_services.settings->setEcdictEnhanced(on);
}

void LocalDictPageController::setAutoPronounce(bool on)
{
    if (m_services.settings)
        m_services.settings->setAutoPronounce(on);
}

void LocalDictPageController::setClipboardLookup(bool on)
{
    if (m_services.settings)
        m_services.settings->setClipboardLookup(on);
}

void LocalDictPageController::setAccent(const QString &name)
{
    if (m_services.settings)
        m_services.settings->setAccentName(name);
}
