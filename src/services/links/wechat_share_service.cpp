/*
 * Answers both requests at once with fixed results and ignores the share arguments; the link
 * address comes from the link service and is empty once that has been destroyed.
 */
#include "services/links/wechat_share_service.h"

#include "services/links/podcast_link_service.h"

WechatShareService::WechatShareService(PodcastLinkService *links, QObject *parent)
    : QObject(parent)
    , m_links(links)
{ }

QCoro::Task<bool> WechatShareService::isWeChatAppInstalled()
{
    co_return false;
}

QCoro::Task<WechatShareResult> WechatShareService::shareWebPage(QString, QString, WechatScene, QString)
{
    co_return WechatShareResult::Failed;
}

QString WechatShareService::universalLink() const
{
    return m_links ? m_links->wechatUniversalLink() : QString();
}
