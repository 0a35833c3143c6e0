#pragma once

#include "app/wiring/gates.h"
#include "features/episode_detail/episode_screens.h"
#include "features/player/player_screens.h"
#include "features/subtitle/subtitle_screens.h"

// The episode, player and subtitle screens over a test's services, installed for the engines
// that ask next. An engine keeps the instance it was first given, so a test with one engine and
// fresh services per test function hands them over with `use` (controllers made afterwards get
// them). The gates are the app's (Gates), as the graph gives them.
struct PlaybackScreensRig {
    struct Services {
        AudioPlayerService *player = nullptr;
        SubtitleController *subtitles = nullptr;
        PlayerExpansion *expansion = nullptr;
        MiniPlayerShrink *shrink = nullptr;
        SleepTimerService *sleepTimer = nullptr;
        SubtitleSettingsService *subtitleSettings = nullptr;
        PlayQueueService *queue = nullptr;
        TempPlaylistService *tempPlaylist = nullptr;
        ListeningHistoryController *history = nullptr;
        EpisodeDownloadService *downloads = nullptr;
        DiskSpaceReader *diskSpace = nullptr;
        NoteController *notes = nullptr;
        AuthController *auth = nullptr; // the stage follows its sign-in
    };

    EpisodeScreens episode { EpisodeScreens::Inputs {} };
    PlayerScreens player { PlayerScreens::Inputs {} };
    SubtitleScreens subtitle { SubtitleScreens::Inputs {} };

    PlaybackScreensRig() { install(); }
    explicit PlaybackScreensRig(const Services &services)
    {
        use(services);
        install();
    }

    void install()
    {
        EpisodeScreens::install(&episode);
        PlayerScreens::install(&player);
        SubtitleScreens::install(&subtitle);
    }

    void use(const Services &s)
    {
        EpisodeScreens::Inputs e;
        e.player = s.player;
        e.subtitles = s.subtitles;
        e.expansion = s.expansion;
        e.notes = s.notes;
        e.signedIn = &Gates::signedIn;
        e.requireLogin = &Gates::requireLogin;
        e.minorMode = &Gates::minorMode;
        e.translate = Gates::translator();
        episode.setInputs(std::move(e));

        PlayerScreens::Inputs p;
        p.player = s.player;
        p.subtitles = s.subtitles;
        p.sleepTimer = s.sleepTimer;
        p.expansion = s.expansion;
        p.shrink = s.shrink;
        p.subtitleSettings = s.subtitleSettings;
        p.downloads = s.downloads;
        p.diskSpace = s.diskSpace;
        p.queue = s.queue;
        p.tempPlaylist = s.tempPlaylist;
        p.history = s.history;
        p.requireLogin = &Gates::requireLogin;
        p.translate = Gates::translator();
        player.setInputs(std::move(p));

        SubtitleScreens::Inputs t;
        t.player = s.player;
        t.subtitles = s.subtitles;
        t.settings = s.subtitleSettings;
        t.auth = s.auth;
        t.notes = s.notes;
        t.signedIn = &Gates::signedIn;
        t.requireLogin = &Gates::requireLogin;
        t.translate = Gates::translator();
        subtitle.setInputs(std::move(t));
    }
};
