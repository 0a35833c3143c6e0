#pragma once

#include "features/episode_detail/episode_detail_controller.h"
#include "features/episode_detail/episode_notes_section.h"
#include "utils/translator.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AudioPlayerService;
class LanguageSettingsService;
class NoteController;
class NoteEpisodeSource;
class PlayerExpansion;
class PodcastApi;
class PodcastFaveApi;
class PodcastFeedService;
class PodcastLinkService;
class QJSEngine;
class QQmlEngine;
class SubtitleController;
class TakedownService;
class TranscriptionController;
class TranscriptStatusStore;
class VocabularyHolder;

// What the episode page and its notes section use of the service graph. A missing service
// leaves its feature out.
struct EpisodeScreensInputs {
    AudioPlayerService *player = nullptr;
    SubtitleController *subtitles = nullptr;
    PlayerExpansion *expansion = nullptr;
    TakedownService *takedowns = nullptr;
    TranscriptStatusStore *statuses = nullptr;
    PodcastFaveApi *faves = nullptr;
    PodcastFeedService *feeds = nullptr;
    PodcastApi *catalog = nullptr;
    TranscriptionController *transcription = nullptr;
    LanguageSettingsService *language = nullptr;
    PodcastLinkService *links = nullptr; // none: no share
    NoteController *notes = nullptr; // none: the section shows no notes
    VocabularyHolder *vocabulary = nullptr; // the section's saved words
    std::function<bool()> signedIn;
    std::function<QCoro::Task<bool>()> requireLogin; // none: always allowed
    std::function<bool()> minorMode;
    // The share sheet for an episode's link, and the takedown dialog (none: no takedown action).
    std::function<void(const QString &showId, const QString &guid, const QString &link)> requestShare;
    std::function<void(const QString &showId, const QString &guid, const QString &title, bool restore)>
        requestTakedown;
    Translator translate;
};

// The episode area's screens. Built by the service graph; QML's `EpisodeScreens` singleton is
// the instance the graph built.
class EpisodeScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = EpisodeScreensInputs;
    explicit EpisodeScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static EpisodeScreens *create(QQmlEngine *, QJSEngine *);
    static void install(EpisodeScreens *screens);
    static EpisodeScreens *installed();
    // What the controllers made from now on use; those made before keep theirs. For a tool or a
    // test that swaps in scripted services once the engine holds this instance.
    const Inputs &inputs() const { return m_in; }
    void setInputs(Inputs inputs);

    // The "/episode" page's controller for `routeArgument` (none when it is not
    // EpisodeDetailArguments), owned by `owner`, not started (the page starts it once inserted).
    // In place of a tab id the page hands its NavRoute: its navigator decides "the page is
    // current", takes the replacement page, and is the tab the show and the author open in.
    Q_INVOKABLE EpisodeDetailController *createEpisodeDetail(
        const QVariant &routeArgument, QObject *route, QObject *owner);
    // The notes section of one episode (an element of the page, keyed by its episode), not started.
    Q_INVOKABLE EpisodeNotesSectionController *createNotesSection(
        const QString &showId, const QString &guid, QObject *owner);

    // The wiring's parts, for tests.
    EpisodeDetailServices services(QObject *route) const;
    NotesSectionServices notesServices();

private:
    Inputs m_in;
    // The notes of one episode at a time, over the note controller; every section shares it.
    QPointer<NoteEpisodeSource> m_noteSource;
};
