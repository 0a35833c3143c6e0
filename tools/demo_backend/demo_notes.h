#pragma once

#include "fake_auth_server.h"
#include "fake_backend.h"

#include <string>

// The demo's sentence notes, kept per signed-in user for the life of the server: create, list
// by cursor (newest first) and by episode (by start), read, change the annotation, delete. New
// notes carry their episode's titles, cover and audio from the demo content in `dir`, whose
// texts name the server as http://demo.invalid (`base` replaces it).
void installDemoNotes(
    FakeBackend &backend, FakeAuthServer &auth, const std::string &dir, const std::string &base);
