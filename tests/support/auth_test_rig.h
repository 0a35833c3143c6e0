/*
 * start() builds the fakes in order of need, makeClient() then wires a client to them through the
 * options, and stop() shuts the network side down. Call makeClient() only after start() has
 * returned true, because it reads the backend's URL and hands out pointers to objects that start()
 * creates.
 */
#pragma once

#include "auth_client/gotrue_client.h"
#include "fake_auth_server.h"
#include "fake_backend.h"
#include "services/storage/preferences_store.h"
#include "utils/clock.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <memory>

// A fake auth service with one user (+8613800000000 / "secret", id "u1"), a preferences file
// and a clock, for the auth tests.
struct AuthTestRig {
    FakeClock clock { QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC) };
    // Members are destroyed in reverse order, so auth goes before the backend it was built on, and
    // prefs before the directory that holds its file.
    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<FakeAuthServer> auth;
    std::unique_ptr<QNetworkAccessManager> network;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<PreferencesStore> prefs;

    bool start()
    {
        backend = std::make_unique<FakeBackend>();
        if (!backend->start())
            return false;
        auth = std::make_unique<FakeAuthServer>(*backend);
        // The clock gives milliseconds and the server gets seconds, worked out once here: moving
        // the clock later does not change this number.
        auth->setNow(clock.nowMs() / 1000);
        auth->addUser("+8613800000000", "secret", "u1");
        network = std::make_unique<QNetworkAccessManager>();
        dir = std::make_unique<QTemporaryDir>();
        prefs = std::make_unique<PreferencesStore>(dir->filePath(QStringLiteral("prefs.ini")));
        return true;
    }

    void stop()
    {
        network.reset(); // closes kept-alive connections, so the server stops at once
        if (backend)
            backend->stop();
    }

    std::unique_ptr<GoTrueClient> makeClient(int backoffUnitMs = 10)
    {
        GoTrueClient::Options o;
        o.authOrigin = QUrl(backend->baseUrl());
        o.anonKey = QStringLiteral("anon");
        o.network = network.get();
        o.preferences = prefs.get();
        o.clock = &clock;
        o.backoffUnitMs = backoffUnitMs;
        o.autoRefresh = false;
        return std::make_unique<GoTrueClient>(o);
    }
};
