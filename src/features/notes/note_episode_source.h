/*
 * Adapts the NoteController to the interface of the episode page: reads come from its cache,
 * sorted by time, and its change signal is passed on. Once the controller is gone, reads are empty
 * and requests do nothing.
 */
#pragma once

#include "features/episode_detail/episode_notes_section.h"
#include "features/notes/note_controller.h"

#include <algorithm>

// The episode page's notes section reads the note controller through this.
class NoteEpisodeSource : public EpisodeNotesSource {
    Q_OBJECT
public:
    explicit NoteEpisodeSource(NoteController *notes, QObject *parent = nullptr)
        : EpisodeNotesSource(parent)
        , m_notes(notes)
    {
        if (notes)
            connect(notes, &NoteController::episodeNotesChanged, this, &EpisodeNotesSource::notesChanged);
    }
    void ensureEpisode(const QString &episodeId) override
    {
        if (m_notes)
            m_notes->ensureEpisode(episodeId);
    }
    QList<PodcastNote> episodeNotes(const QString &episodeId) const override
    {
        QList<PodcastNote> notes = m_notes ? m_notes->episodeNotes(episodeId) : QList<PodcastNote>();
        // The stable sort keeps notes with the same start in cache order: starts 5000, 1000, 5000
        // become 1000 and then the two 5000s as they were.
        std::stable_sort(notes.begin(), notes.end(),
            [](const PodcastNote &a, const PodcastNote &b) { return a.startMs < b.startMs; });
        return notes;
    }
    QCoro::Task<> deleteNote(PodcastNote note) override
    {
        QPointer<NoteController> notes(m_notes);
        if (!notes)
            co_return;
        // A failure is not caught here; the exception reaches whoever awaits this task.
        co_await notes->remove(std::move(note));
    }

private:
    QPointer<NoteController> m_notes;
};
