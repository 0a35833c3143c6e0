#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class PodcastLinkService;

enum class WechatShareResult { Success, NotInstalled, Failed };
enum class WechatScene { Session, Timeline };

// Sending a link to the messenger. Its SDK does not exist on the desktop platforms this build
// targets, so the messenger counts as not installed: the share popover offers only "Copy link",
// and a share request that still arrives answers `Failed` at once, before any registration.
class WechatShareService : public QObject {
    Q_OBJECT
public:
    explicit WechatShareService(PodcastLinkService *links, QObject *parent = nullptr);

    QCoro::Task<bool> isWeChatAppInstalled();
    QCoro::Task<WechatShareResult> shareWebPage(
        QString description, QString link, WechatScene scene, QString title);
    // The address the messenger registration would use.
    QString universalLink() const;

private:
    QPointer<PodcastLinkService> m_links;
};
