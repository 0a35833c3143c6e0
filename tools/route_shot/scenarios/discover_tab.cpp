// --discover-tab N: with --tab 1, the Discover page's top tab to select (0 is the Library).

#include "features/discover/discover_screens.h"
#include "scenario.h"
#include "shell/navigation/route_tables.h"

using namespace Qt::StringLiterals;

namespace {

// Acts in tabShown(), when the shell already shows the tab and the Discover screens must be
// installed.
class DiscoverTabScenario : public RouteShot::Scenario {
public:
    DiscoverTabScenario()
        : Scenario(u"discover-tab"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"discover-tab"_s,
            u"with --tab 1: the Discover page's top tab to select (0 is the Library)"_s, u"index"_s } };
    }

    void tabShown(RouteShot::Run &run) override
    {
        // On another tab the option does nothing. Text that is not a number becomes 0 through
        // toInt(), which selects the Library.
        if (run.tab == NavIds::discover)
            DiscoverScreens::installed()->controller()->selectTab(run.value(u"discover-tab"_s).toInt());
    }
};

const RouteShot::Registrar<DiscoverTabScenario> registrar;

} // namespace
