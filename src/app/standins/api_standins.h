#pragma once

#include "app/app_config.h"
#include "app/standins/standin.h"

#include <functional>

namespace Standin {

// The REST client: only its two account hooks so far.
class ApiClient : public QObject {
public:
    ApiClient(const AppConfig &config, std::function<QString()> netStateHeader)
        : m_config(config)
        , m_netStateHeader(std::move(netStateHeader))
    { }
    void setAccountDeletedHook(std::function<void()> hook) { m_accountDeleted = std::move(hook); }
    void setSessionExpiredHook(std::function<void()> hook) { m_sessionExpired = std::move(hook); }
    const std::function<void()> &accountDeletedHook() const { return m_accountDeleted; }
    const std::function<void()> &sessionExpiredHook() const { return m_sessionExpired; }
    QString netStateHeader() const { return m_netStateHeader ? m_netStateHeader() : QString(); }

private:
    AppConfig m_config;
    std::function<QString()> m_netStateHeader;
    std::function<void()> m_accountDeleted;
    std::function<void()> m_sessionExpired;
};

struct AppVersionApiTag;
struct PodcastApiTag;
struct PodcastCorrectionApiTag;
struct PodcastDebugApiTag;
struct PodcastFaveApiTag;
struct PodcastDictApiTag;
struct PodcastVocabApiTag;
struct PodcastExplainApiTag;
struct PodcastNoteApiTag;
struct PodcastTranscriptionApiTag;
struct UserApiTag;
struct PodcastProxyApiTag;
struct PodcastQueueApiTag;

} // namespace Standin

using ApiClient = Standin::ApiClient;
using AppVersionApi = Standin::Inert<Standin::AppVersionApiTag>;
using PodcastApi = Standin::Inert<Standin::PodcastApiTag>;
using PodcastCorrectionApi = Standin::Inert<Standin::PodcastCorrectionApiTag>;
using PodcastDebugApi = Standin::Inert<Standin::PodcastDebugApiTag>;
using PodcastFaveApi = Standin::Inert<Standin::PodcastFaveApiTag>;
using PodcastDictApi = Standin::Inert<Standin::PodcastDictApiTag>;
using PodcastVocabApi = Standin::Inert<Standin::PodcastVocabApiTag>;
using PodcastExplainApi = Standin::Inert<Standin::PodcastExplainApiTag>;
using PodcastNoteApi = Standin::Inert<Standin::PodcastNoteApiTag>;
using PodcastTranscriptionApi = Standin::Inert<Standin::PodcastTranscriptionApiTag>;
using UserApi = Standin::Inert<Standin::UserApiTag>;
using PodcastProxyApi = Standin::Inert<Standin::PodcastProxyApiTag>;
using PodcastQueueApi = Standin::Inert<Standin::PodcastQueueApiTag>;
