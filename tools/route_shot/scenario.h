#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ChannelMessenger;
class QQuickView;

// A scenario is one kind of picture beyond "open this route": its own command-line options and
// the steps it adds to route_shot's run. Each lives in its own file below scenarios/ and
// registers itself there:
//
//   namespace {
//   class QueueScenario : public RouteShot::Scenario {
//   public:
//       QueueScenario() : Scenario(u"queue"_s) {}
//       QList<QCommandLineOption> options() const override { return { { u"queue"_s, u"..."_s } }; }
//       void show(RouteShot::Run &run) override { ... }
//   };
//   const RouteShot::Registrar<QueueScenario> registrar;
//   }
//
// The build picks the file up by itself; main.cpp and CMakeLists.txt stay as they are.
namespace RouteShot {

// What a scenario sees of the run: the command line, and the window once it exists.
struct Run {
    explicit Run(QCommandLineParser &parser)
        : options(parser)
    { }

    QCommandLineParser &options;
    QQuickView *view = nullptr; // from started() on
    ChannelMessenger *messenger = nullptr; // the host side of the app's channels, from started() on
    int tab = 0; // the tab given with --tab

    bool isSet(const QString &name) const { return options.isSet(name); }
    QString value(const QString &name) const { return options.value(name); }
    // Objects that must live until the picture is taken; released before the window closes.
    void keep(std::shared_ptr<void> object) { kept.push_back(std::move(object)); }
    void release() { kept.clear(); }

private:
    std::vector<std::shared_ptr<void>> kept;
};

class Scenario {
public:
    explicit Scenario(QString name)
        : m_name(std::move(name))
    { }
    virtual ~Scenario() = default;
    Scenario(const Scenario &) = delete;
    Scenario &operator=(const Scenario &) = delete;

    const QString &name() const { return m_name; }
    // The options it adds; an option two scenarios share is declared by both (the first counts
    // for --help).
    virtual QList<QCommandLineOption> options() const = 0;
    // Whether this run asks for it; by default when its name is given as an option.
    virtual bool active(const Run &run) const { return run.isSet(m_name); }

    // The steps, in the order of the run; each active scenario's step runs in name order.
    // Before the app's data folder and the app exist (environment, backends); false ends the run.
    virtual bool prepare(Run &) { return true; }
    // The app's fresh data folder (AppPaths::support()) exists, the app has not started.
    virtual void seed(Run &) { }
    // The app's services exist; the window has not drawn its first frame.
    virtual void started(Run &) { }
    // On --route /home: the shell shows the tab given with --tab, before --push.
    virtual void tabShown(Run &) { }
    // On --route /home: after --push (or without one).
    virtual void opened(Run &) { }
    // The route is open (any route), before the settle.
    virtual void routed(Run &) { }
    // After the settle, right before the picture (wait here for what the picture needs).
    virtual void show(Run &) { }

private:
    QString m_name;
};

// Every registered scenario, in name order.
std::vector<Scenario *> scenarios();
void add(std::unique_ptr<Scenario> scenario);

template<class T> struct Registrar {
    Registrar() { add(std::make_unique<T>()); }
};

// Runs events until `done` holds or `timeoutMs` pass.
void waitFor(const std::function<bool()> &done, int timeoutMs);
// Runs events for `ms`.
void settle(int ms);

} // namespace RouteShot
