// Serves a fixture folder (routes.json, see docs/areas/backend.md) on a loopback port.
#include "fake_backend.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {
// volatile sig_atomic_t is a type the language lets a signal handler write while main reads it. It
// goes from 0 to 1 and is not reset.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}

void usage()
{
    std::fprintf(stderr,
        "usage: merlowave-fake-backend [--dir FOLDER] [--port N] [--host ADDRESS]\n"
        "  FOLDER holds routes.json (default: the built-in fixtures)\n");
}
} // namespace

int main(int argc, char **argv)
{
    std::string dir = MERLOWAVE_FAKE_BACKEND_FIXTURES;
    std::string host = "127.0.0.1";
    int port = 8787;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option counts only when a value follows it, so a trailing "--port" ends in the usage
        // text below.
        if ((arg == "--dir" || arg == "--port" || arg == "--host") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--dir")
                dir = value;
            else if (arg == "--port")
                port = std::atoi(value.c_str());
            else
                host = value;
        } else {
            usage();
            // Asking for help is a success; a wrong argument exits with 2, apart from the 1 of a
            // failed start.
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    FakeBackend backend;
    std::string error;
    // Routes are loaded before the port opens, so the first request already finds them.
    if (!backend.loadFixtures(dir, &error)) {
        std::fprintf(stderr, "merlowave-fake-backend: %s\n", error.c_str());
        return 1;
    }
    if (!backend.start(port, host)) {
        std::fprintf(stderr, "merlowave-fake-backend: cannot listen on %s:%d\n", host.c_str(), port);
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf(
        "merlowave-fake-backend: serving %s on http://%s:%d\n", dir.c_str(), host.c_str(), backend.port());
    // Into a pipe stdout is block-buffered; without the flush a waiting parent would not see the
    // line, nor the port picked for --port 0, while this process sleeps.
    std::fflush(stdout);
    while (!g_stop)
        ::pause();
    backend.stop();
    return 0;
}
