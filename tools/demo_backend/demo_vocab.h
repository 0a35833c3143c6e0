#pragma once

#include "fake_backend.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The demo's vocabulary, kept per signed-in user for the life of the server: a few saved words
// in the three groups with reviews due around now, and a year of study days. Words added from
// the dictionary card are new and due at once; a review moves a word on and counts for today.
class DemoVocab {
public:
    using UserOf = std::function<std::string(const FakeBackend::Request &)>;
    // The dictionary entry of a word (its "phonetic" and "content.senses"), empty when unknown.
    using EntryOf = std::function<QJsonObject(const QString &word)>;
    using Now = std::function<QDateTime()>;

    // `seed`: new users start with the sample words and study days (off: an empty vocabulary).
    void install(FakeBackend &backend, UserOf userOf, EntryOf entryOf, bool seed = true, Now now = {});

private:
    struct Word {
        QString id;
        QString word;
        QString phonetic;
        QString definition;
        QJsonObject senseSource; // the entry, for its senses
        QString status; // "new", "learning", "mastered"
        QString episodeId;
        QString contextSentence;
        qint64 timestampMs = -1;
        bool picture = false; // the lexicon has a picture of it (served by install())
        QDateTime nextReview; // UTC
        QDateTime created; // UTC
    };
    struct Day {
        int added = 0;
        int reviewed = 0;
    };
    struct User {
        std::vector<Word> words; // newest first
        std::map<QDate, Day> days; // by UTC date
        int nextId = 1;
    };

    User &userFor(const std::string &user);
    QJsonObject itemJson(const Word &w) const;
    FakeBackend::Reply list(const std::string &user);
    FakeBackend::Reply due(const std::string &user);
    FakeBackend::Reply one(const std::string &user, const std::string &id);
    FakeBackend::Reply add(const std::string &user, const FakeBackend::Request &req);
    FakeBackend::Reply remove(const std::string &user, const std::string &id);
    FakeBackend::Reply review(
        const std::string &user, const std::string &id, const FakeBackend::Request &req);
    FakeBackend::Reply activity(const std::string &user, const FakeBackend::Request &req);
    QDateTime now() const;

    EntryOf m_entryOf;
    Now m_now;
    bool m_seed = true;
    std::mutex m_mutex;
    std::map<std::string, User> m_users;
};
