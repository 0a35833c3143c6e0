/*
 * Answers with the category list in force, taken from the runtime configuration's extras if they
 * parse to a non-empty list, or else from a fixed table. The configuration's change signal is
 * passed straight on as categoriesChanged, so it can also fire when the categories themselves
 * stayed the same.
 */
#include "services/catalog/podcast_categories_provider.h"

#include "services/runtime_config/app_runtime_config_service.h"

using namespace Qt::StringLiterals;

PodcastCategoriesProvider::PodcastCategoriesProvider(AppRuntimeConfigService *config, QObject *parent)
    : QObject(parent)
    , m_config(config)
{
    if (config)
        connect(config, &AppRuntimeConfigService::configChanged, this,
            &PodcastCategoriesProvider::categoriesChanged);
}

QList<PodcastCategory> PodcastCategoriesProvider::categories() const
{
    // The pointer turns null by itself once the configuration service is destroyed, and the
    // built-in list takes over.
    if (m_config) {
        const auto remote = PodcastCategory::parseRemote(m_config->config().extras);
        if (remote && !remote->isEmpty())
            return *remote;
    }
    return builtIn();
}

const QList<PodcastCategory> &PodcastCategoriesProvider::builtIn()
{
    // Built once on first use, so the returned reference stays valid after the call.
    static const QList<PodcastCategory> list = {
        { u"2001"_s, { { u"zh-Hans"_s, u"语言"_s }, { u"en"_s, u"Language"_s }, { u"ja"_s, u"語学"_s } } },
        { u"2002"_s,
            { { u"zh-Hans"_s, u"科技商业"_s }, { u"en"_s, u"Tech & Business"_s },
                { u"ja"_s, u"テック＆ビジネス"_s } } },
        { u"2003"_s, { { u"zh-Hans"_s, u"时事"_s }, { u"en"_s, u"World"_s }, { u"ja"_s, u"ワールド"_s } } },
        { u"2006"_s,
            { { u"zh-Hans"_s, u"文化"_s }, { u"en"_s, u"Culture"_s }, { u"ja"_s, u"カルチャー"_s } } },
        { u"2008"_s,
            { { u"zh-Hans"_s, u"娱乐"_s }, { u"en"_s, u"Entertainment"_s }, { u"ja"_s, u"エンタメ"_s } } },
    };
    return list;
}
