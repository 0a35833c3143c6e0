// --close-request: the host asks what closing the window does (the app's dialog).

#include "method_channel.h"
#include "scenario.h"

using namespace Qt::StringLiterals;

namespace {

// Plays the host's end of the window channel; it needs the messenger, which the run has from
// started() on.
class CloseRequestScenario : public RouteShot::Scenario {
public:
    CloseRequestScenario()
        : Scenario(u"close-request"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"close-request"_s, u"the host asks what closing the window does"_s } };
    }

    void routed(RouteShot::Run &run) override
    {
        auto windowHost
            = std::make_shared<MethodChannel>(run.messenger, u"merlowave/window_close"_s, ChannelSide::Host);
        // The handler is in place before the request goes out, so a call the app makes in answer
        // is met with success.
        windowHost->setMethodCallHandler([](const QString &, const QVariant &, const MethodReply &reply) {
            reply(MethodResult::success());
        });
        windowHost->invokeMethod(u"closeRequested"_s);
        // Without this the channel would end with the function, before the app could call back.
        run.keep(windowHost);
    }
};

const RouteShot::Registrar<CloseRequestScenario> registrar;

} // namespace
