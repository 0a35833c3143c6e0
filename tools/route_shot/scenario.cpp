/*
 * Owns the registered scenarios and hands them out as plain pointers sorted by name, and lets the
 * app's events run while a scenario waits.
 */
#include "scenario.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace RouteShot {
namespace {

// Built on first use: the registrars run during static initialisation, in no set order.
std::vector<std::unique_ptr<Scenario>> &owned()
{
    static std::vector<std::unique_ptr<Scenario>> all;
    return all;
}

} // namespace

void add(std::unique_ptr<Scenario> scenario)
{
    for (const auto &s : owned()) {
        // The name is also the option the default active() looks for, so two scenarios sharing one
        // would both answer to it.
        if (s->name() == scenario->name()) {
            std::fprintf(stderr, "route_shot: two scenarios named %s\n", qPrintable(s->name()));
            std::abort();
        }
    }
    owned().push_back(std::move(scenario));
}

std::vector<Scenario *> scenarios()
{
    std::vector<Scenario *> out;
    for (const auto &s : owned())
        out.push_back(s.get());
    // Sorting makes the order of the steps independent of the order of registration.
    std::sort(out.begin(), out.end(), [](Scenario *a, Scenario *b) { return a->name() < b->name(); });
    return out;
}

void waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // A time-out is not reported, so callers test their condition again afterwards.
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace RouteShot
