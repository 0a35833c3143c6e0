/*
 * Publishes ten API names as separate types made from one template, each with its own tag. The
 * tags are only declared, as they serve to tell the types apart. ServiceLocator stores services by
 * type, so two names sharing a tag would be one type and overwrite each other's entry.
 */
#pragma once

#include "app/standins/standin.h"
#include "services/api/api_client.h"

#include <functional>

namespace Standin {

struct PodcastCorrectionApiTag;
struct PodcastDebugApiTag;
struct PodcastFaveApiTag;
struct PodcastDictApiTag;
struct PodcastVocabApiTag;
struct PodcastNoteApiTag;
struct PodcastTranscriptionApiTag;
struct UserApiTag;
struct PodcastProxyApiTag;
struct PodcastQueueApiTag;

} // namespace Standin

using PodcastCorrectionApi = Standin::Inert<Standin::PodcastCorrectionApiTag>;
using PodcastDebugApi = Standin::Inert<Standin::PodcastDebugApiTag>;
using PodcastFaveApi = Standin::Inert<Standin::PodcastFaveApiTag>;
using PodcastDictApi = Standin::Inert<Standin::PodcastDictApiTag>;
using PodcastVocabApi = Standin::Inert<Standin::PodcastVocabApiTag>;
using PodcastNoteApi = Standin::Inert<Standin::PodcastNoteApiTag>;
using PodcastTranscriptionApi = Standin::Inert<Standin::PodcastTranscriptionApiTag>;
using UserApi = Standin::Inert<Standin::UserApiTag>;
using PodcastProxyApi = Standin::Inert<Standin::PodcastProxyApiTag>;
using PodcastQueueApi = Standin::Inert<Standin::PodcastQueueApiTag>;
