#include "services/dict/mdict_service.h"

#include "services/dict/dictionary_settings_service.h"
#include "services/logger/log.h"

using namespace Qt::StringLiterals;

MdictService::MdictService(FileMdictStore *store, DictionarySettingsService *settings, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_settings(settings)
{ }

QList<MdictBundle> MdictService::reload()
{
    if (!m_store)
        return {};
    try {
        return m_store->load();
    } catch (const std::exception &e) {
        Log::warning(u"[Mdict] catalog load failed: "_s + QString::fromUtf8(e.what()));
        return {};
    }
}

std::optional<MdictBundle> MdictService::selectedBundle() const
{
    if (!m_store || !m_settings)
        return std::nullopt;
    const std::optional<QString> id = m_settings->mdictId();
    if (!id)
        return std::nullopt;
    for (const MdictBundle &b : m_store->catalog())
        if (b.id == *id)
            return b;
    return std::nullopt;
}

QCoro::Task<std::optional<MdictEntry>> MdictService::lookup(QString word)
{
    const std::optional<MdictBundle> bundle = selectedBundle();
    if (!bundle || !m_store)
        co_return std::nullopt;
    QPointer<FileMdictStore> store = m_store;
    std::optional<MdictEntry> entry = co_await store->lookup(*bundle, word);
    co_return entry;
}

QCoro::Task<bool> MdictService::playAudio(MdictBundle, QString)
{
    // Sound playback of MDict entries comes with the MDict player.
    co_return false;
}

QCoro::Task<> MdictService::stopAudio()
{
    co_return;
}
