// merlowave-demo-backend --dir FOLDER [--port N] [--host ADDRESS] [--port-file FILE] [--parent PID]
//                        [--log FILE]
//
// Serves a demo folder made by demo/make_demo.py: the REST API and the auth service on one
// loopback port. Port 0 (the default) takes a free one; --port-file receives it once the server
// listens. With --parent the server ends when that process does (even when it was killed), so
// a run script never leaves it behind. --log appends "METHOD path" for every request.
#include "demo_mdict.h"
#include "demo_routes.h"
#include "fake_auth_server.h"
#include "fake_backend.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}

int usage(int status)
{
    std::fprintf(status ? stderr : stdout,
        "usage: merlowave-demo-backend --dir FOLDER [--port N] [--host ADDRESS] [--port-file FILE] [--parent "
        "PID]\n");
    return status;
}

void say(const std::string &line)
{
    std::printf("merlowave-demo-backend: %s\n", line.c_str());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    std::string dir, host = "127.0.0.1", portFile, logFile;
    int port = 0;
    long parent = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return usage(0);
        if (i + 1 >= argc)
            return usage(2);
        const std::string value = argv[++i];
        if (arg == "--dir")
            dir = value;
        else if (arg == "--port")
            port = std::atoi(value.c_str());
        else if (arg == "--host")
            host = value;
        else if (arg == "--port-file")
            portFile = value;
        else if (arg == "--log")
            logFile = value;
        else if (arg == "--parent")
            parent = std::atol(value.c_str());
        else
            return usage(2);
    }
    if (dir.empty())
        return usage(2);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    if (parent > 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) // the parent was gone before the line above
            return 0;
    }

    FakeBackend backend;
    FakeAuthServer auth(backend);
    DemoRoutes routes;
    std::string error;
    if (!routes.load(dir, &error)) {
        std::fprintf(stderr, "merlowave-demo-backend: %s\n", error.c_str());
        return 1;
    }
    if (!backend.start(port, host)) {
        std::fprintf(stderr, "merlowave-demo-backend: cannot listen on %s:%d\n", host.c_str(), port);
        return 1;
    }
    if (!routes.install(backend, auth, say, &error)) {
        std::fprintf(stderr, "merlowave-demo-backend: %s\n", error.c_str());
        return 1;
    }
    say("serving " + dir + " on " + backend.baseUrl().toStdString());
    for (const std::string &note : routes.signInNotes())
        say(note);
    DemoMdictLink mdictLink; // before the port file: scripts/run reads both once that is there
    if (!mdictLink.start(dir, host, portFile.empty() ? "" : portFile + ".mdict", say))
        say("the MDict demo ZIP is not served (no TLS listener)");
    if (!portFile.empty()) {
        const std::string partial = portFile + ".part";
        std::ofstream(partial) << backend.port() << '\n';
        std::rename(partial.c_str(), portFile.c_str());
    }
    // The request record is for tests; a long run logs it and drops it now and then.
    std::ofstream log;
    if (!logFile.empty())
        log.open(logFile, std::ios::app);
    size_t logged = 0;
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::vector<FakeBackend::Request> seen = backend.requests();
        for (size_t i = logged; i < seen.size() && log.is_open(); ++i)
            log << seen[i].method << ' ' << seen[i].path << '\n';
        log.flush();
        logged = seen.size();
        if (logged > 2000) {
            backend.clearRequests();
            logged = 0;
        }
    }
    backend.stop();
    return 0;
}
