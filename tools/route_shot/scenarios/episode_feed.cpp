// --episode-feed FILE: the episode page of one of an RSS file's episodes, in tab 1; optionally
// expanded, on a section, or playing over the scripted player and the demo subtitles.

#include "app/service_locator.h"
#include "features/player/player_expansion.h"
#include "models/episode_detail_arguments.h"
#include "scenario.h"
#include "services/podcast/rss_feed_parser.h"
#include "shell/navigation/app_nav.h"
#include "subtitle_stage.h"

#include <QFile>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Parses the feed itself and pushes the page with ready-made arguments. Expansion and playback are
// set going first, so the page is created after those calls have returned.
class EpisodeFeedScenario : public RouteShot::Scenario {
public:
    EpisodeFeedScenario()
        : Scenario(u"episode-feed"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        // Only the index and the show id have defaults; the code tells the other options apart by
        // whether they were given.
        return {
            { u"episode-feed"_s, u"an RSS file: open the episode page of one of its episodes in tab 1"_s,
                u"file"_s },
            { u"episode-index"_s, u"with --episode-feed: which episode (default 0)"_s, u"n"_s, u"0"_s },
            { u"show-id"_s, u"with --episode-feed: the show id"_s, u"id"_s, u"show1"_s },
            { u"show-title"_s, u"with --episode-feed: the show title"_s, u"text"_s },
            { u"show-author"_s, u"with --episode-feed: the show author"_s, u"text"_s },
            { u"episode-section"_s, u"with --episode-feed: the section it opens on (0..2)"_s, u"n"_s },
            { u"episode-playing"_s,
                u"with --episode-feed: the episode plays over the scripted player and the demo subtitles "
                u"(a --subtitle-stage state)"_s,
                u"state"_s },
            { u"expanded"_s, u"with --player-chrome or --episode-feed: the player expanded"_s },
        };
    }

    void opened(RouteShot::Run &run) override
    {
        QFile feed(run.value(u"episode-feed"_s));
        std::optional<ParsedFeed> parsed;
        if (feed.open(QIODevice::ReadOnly))
            parsed = RssFeed::parse(feed.readAll());
        const int index = run.value(u"episode-index"_s).toInt();
        // An unreadable file leaves `parsed` empty and ends here too, so it must be tested before
        // its episodes are counted. With three episodes, 0 to 2 pass and 3 or -1 gives the
        // warning. Text that is not a number has become 0 and opens the first episode.
        if (!parsed || index < 0 || index >= parsed->episodes.size()) {
            qWarning("episode feed: no episode %d", index);
            return;
        }
        // Keeps an option that was not given (nullopt) apart from one given as empty text.
        auto optional = [&](const QString &name) {
            return run.isSet(name) ? std::optional(run.value(name)) : std::nullopt;
        };
        if (run.isSet(u"expanded"_s))
            if (auto *expansion = ServiceLocator::instance().find<PlayerExpansion>())
                expansion->expand();
        if (run.isSet(u"episode-playing"_s))
            SubtitleStageShot::play(run.value(u"episode-playing"_s), run.value(u"lang"_s),
                parsed->episodes.at(index), run.value(u"show-id"_s), run.value(u"show-title"_s));
        EpisodeDetailArguments arguments = EpisodeDetailArguments::forCatalogRow(parsed->episodes.at(index),
            run.value(u"show-id"_s), optional(u"show-title"_s), optional(u"show-author"_s));
        // Without the option, the section chosen by forCatalogRow() stays.
        if (run.isSet(u"episode-section"_s))
            arguments.initialSection = run.value(u"episode-section"_s).toInt();
        // The tab is always 1 here, whatever --tab says.
        AppNav::pushInTab(u"/episode"_s, 1, QVariant::fromValue(arguments));
    }
};

const RouteShot::Registrar<EpisodeFeedScenario> registrar;

} // namespace
