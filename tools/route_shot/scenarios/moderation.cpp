// --dev-token TOKEN: developer mode on with that debug token and both tag switches, with two
// takedowns made on the backend first (--takedowns); --tap NAMES: after the settle, a click on
// each named item in turn (comma-separated objectNames, the first shown one of each), for the
// menus and dialogs of the show, episode and takedown screens.

#include "app/service_locator.h"
#include "models/moderation_models.h"
#include "scenario.h"
#include "services/api/podcast_debug_api.h"
#include "services/catalog/takedown_service.h"
#include "services/dev_mode/dev_mode_service.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Puts the app into developer mode with demo takedowns, then clicks through named items before the
// picture is taken. Each stage returns at once when its own option is not set. started() sets the
// token and the tag switches first, then creates the takedowns or just refreshes the list. show()
// looks each --tap name up with findShown(), a depth-first search that skips a hidden item with
// its whole subtree, so the first visible match in child order wins.
QQuickItem *findShown(QQuickItem *item, const QString &name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findShown(child, name))
            return found;
    return nullptr;
}

// Both creations share one try, so a refusal of the first skips the second. The refresh stands
// outside it and runs either way. api must not be null; takedowns may be.
QCoro::Task<> makeTakedowns(PodcastDebugApi *api, TakedownService *takedowns)
{
    try {
        co_await api->createTakedown(
            TakedownKind::Show, u"Repeated spam reports"_s, QString(), u"demo-work-talk"_s, QString());
        co_await api->createTakedown(TakedownKind::Episode, u"Audio is a different show"_s, u"demo-ck-002"_s,
            u"demo-city-kitchen"_s, u"Saturday at the Market"_s);
    } catch (...) {
        qWarning("route_shot: the demo backend refused the takedowns");
    }
    if (takedowns)
        co_await takedowns->refresh();
}

class ModerationScenario : public RouteShot::Scenario {
public:
    ModerationScenario()
        : Scenario(u"moderation"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return {
            { u"dev-token"_s, u"developer mode with this debug token and both tag switches"_s, u"token"_s },
            { u"takedowns"_s, u"two takedowns made on the backend before the route opens"_s },
            { u"tap"_s, u"objectNames clicked in turn after the settle (comma-separated)"_s, u"names"_s },
        };
    }
    bool active(const RouteShot::Run &run) const override
    {
        return run.isSet(u"dev-token"_s) || run.isSet(u"tap"_s);
    }

    void started(RouteShot::Run &run) override
    {
        if (!run.isSet(u"dev-token"_s))
            return;
        auto &locator = ServiceLocator::instance();
        auto *dev = locator.find<DevModeService>();
        if (!dev)
            return;
        // Waited for before the token is set, so that a load still under way does not land on top
        // of it. After 3 seconds the code goes on regardless.
        RouteShot::waitFor([dev] { return dev->debugTokenLoaded(); }, 3000);
        // toggle() flips the state, so calling it with developer mode already on would switch it
        // off.
        if (!dev->enabled())
            dev->toggle();
        dev->setDebugToken(run.value(u"dev-token"_s));
        dev->setLangTagEnabled(true);
        dev->setDaiTagEnabled(true);
        auto *api = locator.find<PodcastDebugApi>();
        auto *takedowns = locator.find<TakedownService>();
        if (run.isSet(u"takedowns"_s) && api) {
            bool done = false;
            // The pointers are passed as parameters because a coroutine copies those into its
            // frame; captures would die with this temporary lambda at the first suspension.
            [](PodcastDebugApi *a, TakedownService *t, bool *flag) -> QCoro::Task<> {
                co_await makeTakedowns(a, t);
                *flag = true;
            }(api, takedowns, &done);
            RouteShot::waitFor([&done] { return done; }, 8000);
        } else if (takedowns) {
            // Not awaited: started() returns without the result.
            takedowns->refresh();
        }
    }

    void show(RouteShot::Run &run) override
    {
        if (!run.isSet(u"tap"_s) || !run.view)
            return;
        for (const QString &name : run.value(u"tap"_s).split(u',', Qt::SkipEmptyParts)) {
            QQuickItem *item = nullptr;
            // Looked up only when its turn comes, since the previous click may be what opens the
            // menu or dialog holding it.
            RouteShot::waitFor(
                [&] { return (item = findShown(run.view->contentItem(), name)) != nullptr; }, 5000);
            // A missing name ends the whole chain, as later names usually depend on this click.
            if (!item) {
                qWarning("route_shot: nothing shown named %s", qPrintable(name));
                return;
            }
            QTest::mouseClick(run.view, Qt::LeftButton, {},
                item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
            // Off the control again, so no tooltip covers the picture.
            QTest::mouseMove(run.view, QPoint(run.view->width() / 2, run.view->height() - 2));
            RouteShot::settle(900);
        }
    }
};

const RouteShot::Registrar<ModerationScenario> registrar;

} // namespace
