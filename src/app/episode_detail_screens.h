#pragma once

#include "features/episode_detail/episode_detail_controller.h"
#include "features/episode_detail/episode_notes_section.h"

// The episode page's wiring: what its controllers get from the service graph.
namespace EpisodeDetailScreens {
// From the registered services; the missing ones stay empty (the controller copes). `route` is
// the page's NavRoute: its navigator decides "the page is current" and takes the replacement.
EpisodeDetailServices services(QObject *route);
// A controller for the "/episode" argument (none when it is not EpisodeDetailArguments), owned
// by `owner`, not started (the page starts it once inserted).
EpisodeDetailController *createEpisodeDetail(const QVariant &argument, QObject *route, QObject *owner);
NotesSectionServices notesServices();
EpisodeNotesSectionController *createNotesSection(const QString &showId, const QString &guid, QObject *owner);
} // namespace EpisodeDetailScreens
