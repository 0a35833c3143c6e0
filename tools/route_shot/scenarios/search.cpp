// Show search: --directory (the public directory's address), --recent (the guest's history) and,
// with --push /search, --search QUERY typed into the page and submitted.

#include "app/app_paths.h"
#include "features/search/search_screens.h"
#include "scenario.h"
#include "services/storage/key_value_store.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// The three options reach the app by different ways: prepare() sets the address in the
// environment, seed() writes the history into the key-value store, and opened() drives the live
// page's controller. Each method tests its own option, so they can be combined freely.
class SearchScenario : public RouteShot::Scenario {
public:
    SearchScenario()
        : Scenario(u"search"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return {
            { u"directory"_s, u"public podcast directory address (MERLOWAVE_DIRECTORY_URL)"_s, u"url"_s },
            { u"search"_s, u"query typed into the search of the pushed page, then submitted"_s, u"text"_s },
            { u"recent"_s, u"history entries of the guest, comma separated"_s, u"list"_s },
        };
    }

    bool active(const RouteShot::Run &run) const override
    {
        // One option of the three is enough, so --directory or --recent works without a --search
        // query.
        return run.isSet(u"directory"_s) || run.isSet(u"search"_s) || run.isSet(u"recent"_s);
    }

    bool prepare(RouteShot::Run &run) override
    {
        if (run.isSet(u"directory"_s))
            qputenv("MERLOWAVE_DIRECTORY_URL", run.value(u"directory"_s).toUtf8());
        return true;
    }

    void seed(RouteShot::Run &run) override
    {
        if (!run.isSet(u"recent"_s))
            return;
        KeyValueStore kv;
        kv.open(AppPaths::support());
        // Empty parts are dropped, so "tea,,jazz" stores two entries, not three.
        kv.setValue(u"podcast_search_history.v1.__guest__"_s,
            QJsonArray::fromStringList(run.value(u"recent"_s).split(u',', Qt::SkipEmptyParts)));
        kv.save();
    }

    void opened(RouteShot::Run &run) override
    {
        if (!run.isSet(u"search"_s) || !run.isSet(u"push"_s) || run.value(u"push"_s) != u"/search")
            return;
        // The pushed page gets time to settle before the controller of its tab is looked up. The
        // query has to go in first, because submit() takes no text of its own.
        RouteShot::settle(300);
        PodcastSearchController *c = SearchScreens::installed()->controllerFor(run.tab);
        c->onQueryChanged(run.value(u"search"_s));
        c->submit();
    }
};

const RouteShot::Registrar<SearchScenario> registrar;

} // namespace
