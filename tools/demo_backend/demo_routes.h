#pragma once

#include "demo_corrections.h"
#include "demo_vocab.h"
#include "demo_feedback.h"
#include "demo_profile.h"
#include "fake_auth_server.h"
#include "fake_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

// The answers of the demo backend that depend on the request: dictionary look-ups, the slider
// puzzle, one-time codes, explanation streams, both searches and the media files. The static
// answers come from the folder's routes.json; every other /api/v1/ path answers an empty success.
class DemoRoutes {
public:
    using Print = std::function<void(const std::string &line)>;

    // Reads dictionary.json, explain.json, captcha.json, search.json and accounts.json of a
    // folder made by demo/make_demo.py (each optional; a file that does not read is an error).
    bool load(const std::string &dir, std::string *error);
    // Installs the routes in the order that lets the specific ones win. Call it once the server
    // listens: "http://demo.invalid" in the folder's texts becomes the server's own address.
    bool install(FakeBackend &backend, FakeAuthServer &auth, Print print, std::string *error);

    // For the console: the demo's password account, or empty.
    std::string passwordPhone() const { return m_passwordPhone; }
    std::string password() const { return m_password; }
    // For the console: how to sign in to the demo, one line each (accounts.json).
    std::vector<std::string> signInNotes() const;

private:
    FakeBackend::Reply dictAnswer(const FakeBackend::Request &req) const;
    FakeBackend::Reply explainAnswer(const FakeBackend::Request &req) const;
    FakeBackend::Reply captchaGenerate();
    FakeBackend::Reply captchaVerify(const FakeBackend::Request &req);
    FakeBackend::Reply sendCode(const FakeBackend::Request &req, FakeAuthServer &auth, const Print &print);
    FakeBackend::Reply browserSignIn(const FakeBackend::Request &req) const;
    // A ticket the puzzle handed out, used once.
    bool takeTicket(const std::string &ticket);
    FakeBackend::Reply directorySearch(const FakeBackend::Request &req) const;
    FakeBackend::Reply serverSearch(const FakeBackend::Request &req) const;
    FakeBackend::Reply resolveShow(const FakeBackend::Request &req) const;
    FakeBackend::Reply mediaFile(const FakeBackend::Request &req) const;
    FakeBackend::Reply catalogList(const char *kind, const FakeBackend::Request &req) const;
    FakeBackend::Reply showsByAuthor(const FakeBackend::Request &req) const;
    // Follows and saved episodes, kept per signed-in user for the life of the server.
    FakeBackend::Reply listFaves(const std::string &user, const FakeBackend::Request &req);
    FakeBackend::Reply changeFave(const std::string &user, const FakeBackend::Request &req, bool add);
    FakeBackend::Reply showDetail(const std::string &user, const std::string &showId);
    bool isFaved(
        const std::string &user, const QString &type, const QString &showId, const QString &guid) const;
    QByteArray withBase(QByteArray text) const;
    std::string randomDigits(int count);
    std::string randomHex(int bytes);

    DemoCorrections m_corrections;
    std::string m_dir;
    std::string m_base; // the server's own address
    QJsonObject m_dictionary; // lower-case word -> entry ("content" and the rest)
    QJsonObject m_sentences; // English sentence -> {"zh-Hans": ..., "ja": ...}
    QJsonArray m_puzzles;
    QJsonObject m_catalog; // "charts" and "episodes": category id (or "all") -> items
    QJsonArray m_shows; // server search items, each with "collection_id" and "directory"
    std::string m_passwordPhone;
    std::string m_password;
    std::string m_unconfirmedPhone; // a password account whose phone is not confirmed yet
    std::string m_unconfirmedPassword;
    std::string m_sendFailsPhone; // sending a code to it fails
    std::map<std::string, std::string> m_browserRefusals; // provider -> the auth service's code

    std::mutex m_mutex;
    std::mt19937_64 m_random { std::random_device {}() };
    struct PuzzleAnswer {
        int x = 0;
        int y = 0;
    };
    std::map<std::string, PuzzleAnswer> m_challenges; // token -> answer, newest 64 kept
    std::map<std::string, QJsonObject> m_showDetails; // show id -> its page's data (routes.json)
    std::map<std::string, QJsonArray> m_faves; // user id -> faves, newest first
    std::vector<std::string> m_tickets; // tickets of solved puzzles, newest 64 kept
    DemoVocab m_vocab; // the saved words and study days, per user
    DemoFeedback m_feedback;
    DemoProfile m_profile;
};
