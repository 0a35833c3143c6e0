#pragma once

#include "services/links/podcast_link_service.h"

class PodcastApi;
class PodcastFeedService;
class TakedownService;

// Where an opened deep or share link goes: the show page in the Discover tab, or the episode
// page in place of the whole stack, with the catalog and feeds to resolve it and a notice.
namespace LinkNavigation {
PodcastLinkService::Dependencies make(PodcastApi *api, PodcastFeedService *feeds, TakedownService *takedowns);
} // namespace LinkNavigation
