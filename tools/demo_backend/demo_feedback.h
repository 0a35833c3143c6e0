#pragma once

#include "fake_backend.h"

#include <QJsonArray>
#include <mutex>
#include <string>

class FakeAuthServer;

// The feedback form's endpoint: POST /api/v1/feedback (multipart: description, contact,
// images). It checks what the app checks and answers in the backend's error shapes, and keeps
// the reports it accepted (without the pictures' bytes) for the life of the server, so a
// newcomer can see what was sent.
class DemoFeedback {
public:
    void install(FakeBackend &backend, FakeAuthServer &auth);
    QJsonArray received() const;

    // The answer to one request, for `user` ("" for a guest).
    FakeBackend::Reply answer(const FakeBackend::Request &req, const std::string &user);

private:
    mutable std::mutex m_mutex;
    QJsonArray m_received;
};
