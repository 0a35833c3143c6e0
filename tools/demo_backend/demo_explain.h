#pragma once

#include "fake_auth_server.h"
#include "fake_backend.h"

#include <functional>

// The demo's explanation sessions, per user: each first answer opens a session with
// three follow-ups; follow-ups need that session and a round left (else the error events the
// app knows: 9184 unknown session, 9185 no rounds left, 9181 an empty line). A question
// "/error <code>" answers that error event, to show the app's failure states. `answer` makes
// the streamed answer text of a request.
void installDemoExplain(FakeBackend &backend, FakeAuthServer &auth,
    std::function<FakeBackend::Reply(const FakeBackend::Request &)> answer);
