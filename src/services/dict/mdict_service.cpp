#include "services/dict/mdict_service.h"

#include "services/dict/dictionary_settings_service.h"
#include "services/dict/mdict/mdict_lookup.h"
#include "services/dict/mdict_document.h"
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

std::optional<MdictBundle> MdictService::bundleById(const QString &id) const
{
    if (!m_store || id.isEmpty())
        return std::nullopt;
    for (const MdictBundle &b : m_store->catalog())
        if (b.id == id)
            return b;
    return std::nullopt;
}

QCoro::Task<std::optional<MdictResource>> MdictService::serveResource(QString bundleId, QString url)
{
    const std::optional<QString> path = MdictDocument::resourcePath(url, bundleId);
    const std::optional<MdictBundle> bundle = bundleById(bundleId);
    QPointer<FileMdictStore> store = m_store;
    if (!path || !bundle || !store)
        co_return std::nullopt;
    try {
        // The store's path guard decides what stays inside the bundle.
        std::optional<MdictResource> found = co_await store->resource(*bundle, *path);
        if (!found)
            co_return std::nullopt;
        if (found->mimeType == u"text/css"_s) {
            const QString normalized = normalizeMdictResource(*path).value_or(QString());
            const qsizetype slash = normalized.lastIndexOf(u'/');
            const QString base = slash < 0 ? QString() : normalized.left(slash);
            found->data = MdictDocument::rewriteCss(QString::fromUtf8(found->data), bundleId, base).toUtf8();
        }
        co_return found;
    } catch (const std::exception &e) {
        Log::warning(u"[Mdict] resource failed url="_s + url + u": "_s + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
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
