// --episode-search SHOW_ID: the show's page controller, loaded, then its in-show episode search
// on top of the tab; with --search QUERY typed into it.

#include "features/search/search_screens.h"
#include "features/show_detail/show_screens.h"
#include "scenario.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {

// Loads the show without opening its page: the controller is made directly and handed to the
// search route.
class EpisodeSearchScenario : public RouteShot::Scenario {
public:
    EpisodeSearchScenario()
        : Scenario(u"episode-search"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return {
            { u"episode-search"_s, u"loads the show and opens its in-show episode search"_s, u"id"_s },
            { u"search"_s, u"query typed into the search of the pushed page, then submitted"_s, u"text"_s },
        };
    }

    void opened(RouteShot::Run &run) override
    {
        // The application is the parent, so the controller outlives this function and is still
        // there for the pushed page.
        ShowDetailController *show = ShowScreens::installed()->createShowDetail(
            QVariant(run.value(u"episode-search"_s)), QCoreApplication::instance());
        // If the wait runs out, the steps below go on with whatever has loaded.
        RouteShot::waitFor([&] { return show->hasShow() && !show->episodes().isEmpty(); }, 15000);
        // The controller travels as the route's argument and, when a route comes back, as its
        // payload too.
        if (NavRoute *r
            = AppNav::pushInTab(u"/show/episode-search"_s, run.tab, QVariant::fromValue<QObject *>(show)))
            r->setPayload(show);
        ShowEpisodeSearchController *search = ShowEpisodeSearchController::of(show);
        // The query goes in only after the notes are prepared or 15 seconds have passed, so the
        // picture normally shows results over the full notes.
        RouteShot::waitFor([&] { return search->notesRevision() > 0 && !search->preparing(); }, 15000);
        if (run.isSet(u"search"_s))
            search->onQueryChanged(run.value(u"search"_s));
    }
};

const RouteShot::Registrar<EpisodeSearchScenario> registrar;

} // namespace
