/*
 * Keeps each signed-in user's saved words and daily study counts in memory and answers the
 * vocabulary requests of the demo backend. A handler turns an empty user away, checks its input,
 * takes m_mutex and then goes through userFor, which creates the user at first sight and may fill
 * in the sample words and a year of study. Adding and reviewing change a word and the day's counts
 * together; itemJson shapes a word for every answer that carries one. Times come from now(), so a
 * supplied clock moves due dates and streaks alike.
 */
#include "demo_vocab.h"

#include <QJsonArray>

#include <algorithm>
#include <tuple>

namespace {

using Reply = FakeBackend::Reply;

// The literals hold Chinese and phonetic characters, so they are decoded as UTF-8 explicitly.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Each handler returns this before userFor is reached, so an empty user id never gets an entry in
// m_users.
Reply signInRequired()
{
    return Reply::error(401, 401, s("Sign in required"));
}

Reply notFound()
{
    // Refused inside a 200 answer, as the service refuses a missing word.
    return Reply::envelope(QJsonObject(), 4004, s("Word not found"));
}

// The word also serves as the item's id, as the picture's file name and as the key into
// sampleSources, so a respelling has to be made in all of these places.
struct Sample {
    const char *word;
    const char *phonetic;
    const char *definition;
    const char *status;
    // Counted from the moment the user is seeded, not from server start: -20 is already overdue, 3
    // falls due three hours later, and 24 * 9 in nine days.
    int dueInHours; // from now; negative: overdue
    const char *context;
    const char *picture = nullptr; // the lexicon picture's shapes (SVG), if it has one
};

// The sample vocabulary of a new demo user.
const Sample samples[] = {
    { "coffee", "ˈkɒfi", "n. 咖啡", "learning", -20, "I can't start the day without coffee.",
        "<rect x='70' y='60' width='110' height='120' rx='18' fill='#8d5b3c'/>"
        "<path d='M180 90h22a26 26 0 0 1 0 52h-22' fill='none' stroke='#8d5b3c' stroke-width='14'/>"
        "<ellipse cx='125' cy='64' rx='55' ry='12' fill='#4a2c1a'/>"
        "<path d='M105 40c-8-12 8-18 0-30M140 40c-8-12 8-18 0-30' stroke='#b9a38f' stroke-width='6' "
        "fill='none'/>" },
    { "itinerary", "aɪˈtɪnərəri", "n. 旅行计划", "new", -2, "Let's go over the itinerary for tomorrow." },
    { "resilient", "rɪˈzɪliənt", "adj. 有韧性的", "learning", 3, "Kids are more resilient than we think." },
    { "commute", "kəˈmjuːt", "n. 通勤 v. 通勤", "new", 0, "My commute takes about forty minutes.",
        "<rect x='40' y='50' width='220' height='110' rx='22' fill='#3d7bd9'/>"
        "<rect x='58' y='68' width='56' height='40' rx='6' fill='#dce9fb'/>"
        "<rect x='122' y='68' width='56' height='40' rx='6' fill='#dce9fb'/>"
        "<rect x='186' y='68' width='56' height='40' rx='6' fill='#dce9fb'/>"
        "<circle cx='90' cy='165' r='18' fill='#263445'/><circle cx='210' cy='165' r='18' fill='#263445'/>" },
    { "nuance", "ˈnjuːɑːns", "n. 细微差别", "learning", 26, "There's a nuance in how she said it." },
    { "thrive", "θraɪv", "v. 茁壮成长", "mastered", 24 * 9, "Some plants thrive in the shade." },
    { "reluctant", "rɪˈlʌktənt", "adj. 不情愿的", "new", 50, "He was reluctant to admit it." },
    { "overwhelm", "ˌəʊvəˈwelm", "v. 使不知所措", "learning", 74, "Don't let the details overwhelm you." },
    { "genuine", "ˈdʒenjuɪn", "adj. 真诚的", "mastered", 24 * 14, "It was a genuine mistake." },
    { "procrastinate", "prəˈkræstɪneɪt", "v. 拖延", "new", 98, "I always procrastinate on Sundays." },
    { "vivid", "ˈvɪvɪd", "adj. 生动的", "mastered", 24 * 20, "She gave a vivid description." },
    { "stumble", "ˈstʌmbl", "v. 绊倒；偶然发现", "learning", 120, "I stumbled on this podcast last week." },
    { "wholesome", "ˈhəʊlsəm", "adj. 有益健康的", "new", 140, "It's a wholesome family show." },
    { "eloquent", "ˈeləkwənt", "adj. 雄辩的", "mastered", 24 * 30, "An eloquent speech." },
};

// Where some samples were saved: show and episode titles of the demo catalogue.
const std::tuple<const char *, const char *, const char *> sampleSources[] = {
    { "coffee", "Everyday English Walks", "Morning Coffee, Slowly" },
    { "commute", "Everyday English Walks", "Morning Coffee, Slowly" },
    { "nuance", "The City Kitchen", "" },
};

// "n. 通勤 v. 通勤" as senses: a word ending in "." starts a part of speech.
QJsonArray sensesOf(const QString &definition)
{
    // Traced on the example: "n." finds nothing to flush and becomes pos, "通勤" becomes text, "v."
    // flushes the first sense, and the flush after the loop emits the second. An empty definition
    // gives an empty array.
    QJsonArray senses;
    QString pos, text;
    const auto flush = [&] {
        // Without this test the first part of speech would emit an empty sense ahead of it.
        if (!pos.isEmpty() || !text.isEmpty())
            senses.append(QJsonObject { { s("part_of_speech"), pos }, { s("definition"), text.trimmed() } });
        pos.clear();
        text.clear();
    };
    for (const QString &token : definition.split(u' ', Qt::SkipEmptyParts)) {
        // The length limit lets "n." and "adj." through while a longer word that ends in a full
        // stop, such as "tomorrow.", stays in the text.
        if (token.endsWith(u'.') && token.size() <= 5) {
            flush();
            pos = token;
        } else {
            text += (text.isEmpty() ? QString() : s(" ")) + token;
        }
    }
    flush();
    return senses;
}

// A study pattern that looks lived: more days lately, a few gaps, none for some weeks.
int sampleActions(const QDate &day, const QDate &today)
{
    // Days in the future or more than 370 days back have no study, which matches the range userFor
    // walks.
    const qint64 ago = day.daysTo(today);
    if (ago < 0 || ago > 370)
        return 0;
    // Tested before the hash, so these six days have at least 4 actions and form an unbroken run:
    // one day ago gives 4 + 7 = 11, three days ago 4 + 21 % 17 = 8. Today is left to the hash and
    // may be empty.
    if (ago >= 1 && ago <= 6)
        return int(4 + (ago * 7) % 17); // a streak up to yesterday
    // Hashing the date in place of drawing a random number gives the same pattern each time for
    // the same two dates. The remainder by 100 decides whether the day was studied, the higher
    // bits how much: h = 1000 gives 0, so studied, and 1 + 3 = 4 actions.
    const quint32 h = quint32(day.toJulianDay() * 2654435761u);
    const int chance = ago < 60 ? 55 : ago < 180 ? 30 : 12;
    if (int(h % 100) >= chance)
        return 0;
    return int(1 + (h >> 8) % 24);
}

} // namespace

// UTC in both cases, so the dates taken from it as keys of the day counts do not depend on the
// server's time zone.
QDateTime DemoVocab::now() const
{
    return m_now ? m_now().toUTC() : QDateTime::currentDateTimeUtc();
}

// Sets the callbacks, the clock and the seed flag without taking m_mutex, so it has to run before
// requests arrive. The routes capture this, so the object must outlive their use by the backend.
void DemoVocab::install(FakeBackend &backend, UserOf userOf, EntryOf entryOf, bool seed, Now now)
{
    using Request = FakeBackend::Request;
    m_entryOf = std::move(entryOf);
    m_now = std::move(now);
    m_seed = seed;
    // The one-segment pattern of the item routes also matches "due" and "activity"; registered
    // earlier, it loses to those fixed paths.
    const std::string base = "/api/v1/podcast/vocab";
    // The newest route wins: the item routes first, then the fixed paths.
    backend.onRegex("GET", base + "/([^/]+)", [this, userOf, base](const Request &req) {
        return one(userOf(req), req.path.substr(base.size() + 1));
    });
    backend.onRegex("DELETE", base + "/([^/]+)", [this, userOf, base](const Request &req) {
        return remove(userOf(req), req.path.substr(base.size() + 1));
    });
    backend.onRegex("POST", base + "/([^/]+)/review", [this, userOf, base](const Request &req) {
        // For ".../vocab/coffee/review" rest is "coffee/review", and cutting at the slash leaves
        // the id "coffee".
        const std::string rest = req.path.substr(base.size() + 1);
        return review(userOf(req), rest.substr(0, rest.find('/')), req);
    });
    backend.on("GET", base, [this, userOf](const Request &req) { return list(userOf(req)); });
    backend.on("POST", base, [this, userOf](const Request &req) { return add(userOf(req), req); });
    backend.on("GET", base + "/due", [this, userOf](const Request &req) { return due(userOf(req)); });
    backend.on(
        "GET", base + "/activity", [this, userOf](const Request &req) { return activity(userOf(req), req); });
    // The lexicon's pictures on the dictionary host (the demo serves both): drawn as SVG, which
    // the app's image reader recognises by its content whatever the name.
    const std::string pictures = "/storage/apps/merlowave/glimra/v1/img/";
    // Needs no user and no lock, since it reads only the constant samples. The name must be the
    // word plus ".webp"; a sample without shapes answers 404 like an unknown name.
    backend.onPrefix("GET", pictures, [pictures](const Request &req) {
        const std::string name = req.path.substr(pictures.size());
        for (const Sample &sample : samples) {
            if (sample.picture && name == std::string(sample.word) + ".webp")
                return Reply::text(
                    std::string("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 300 200'>"
                                "<rect width='300' height='200' fill='#f4efe6'/>")
                        + sample.picture + "</svg>",
                    200, "image/svg+xml");
        }
        return Reply::text("no picture", 404);
    });
}

// Call it with m_mutex held, as the handlers do: it may insert into m_users, and the reference it
// returns is used under the same lock.
DemoVocab::User &DemoVocab::userFor(const std::string &user)
{
    auto it = m_users.find(user);
    // Seeding happens once per user, so someone who deletes every sample word keeps an empty list
    // and does not get them back.
    if (it != m_users.end())
        return it->second;
    User &u = m_users[user];
    if (!m_seed)
        return u;
    const QDateTime at = now();
    for (const Sample &sample : samples) {
        Word w;
        w.word = s(sample.word);
        w.id = w.word;
        w.phonetic = s(sample.phonetic);
        w.definition = s(sample.definition);
        w.status = s(sample.status);
        w.contextSentence = s(sample.context);
        w.picture = sample.picture != nullptr;
        w.nextReview = at.addSecs(qint64(sample.dueInHours) * 3600);
        // Each sample is dated five days before the previous one, so the list runs newest first,
        // the order that add keeps by inserting at the front.
        w.created = at.addDays(-(u.nextId * 5));
        // Advancing the counter here as well means that ids made later by add continue after the
        // samples.
        ++u.nextId;
        u.words.push_back(w);
    }
    const QDate today = at.date();
    for (qint64 ago = 0; ago <= 370; ++ago) {
        const QDate d = today.addDays(-ago);
        const int actions = sampleActions(d, today);
        // Days without study get no entry. The split keeps the sum exact: 11 actions become 3 and
        // 8.
        if (actions > 0)
            u.days[d] = { actions / 3, actions - actions / 3 };
    }
    return u;
}

// Optional fields are left out when they have no value, so a reader has to treat them as possibly
// absent.
QJsonObject DemoVocab::itemJson(const Word &w) const
{
    QJsonObject o { { s("id"), w.id }, { s("word"), w.word }, { s("word_status"), w.status },
        { s("next_review_at"), w.nextReview.toString(Qt::ISODate) },
        { s("created_at"), w.created.toString(Qt::ISODate) } };
    if (!w.phonetic.isEmpty())
        o.insert(s("phonetic"), w.phonetic);
    if (!w.definition.isEmpty())
        o.insert(s("definition"), w.definition);
    // A word added through add carries its dictionary entry, whose senses are passed on as they
    // are. Samples have no entry, so theirs are parsed out of the definition text.
    QJsonArray senses = w.senseSource.value(s("content")).toObject().value(s("senses")).toArray();
    if (senses.isEmpty())
        senses = sensesOf(w.definition);
    if (!senses.isEmpty())
        o.insert(s("senses"), senses);
    // A few samples were saved from a demo episode: the list's source line.
    for (const auto &[word, show, episode] : sampleSources) {
        // Matched by spelling, not by id. The episode title is sent even when it is empty, as for
        // "nuance".
        if (w.word == s(word)) {
            o.insert(s("show_title"), s(show));
            o.insert(s("episode_title"), s(episode));
        }
    }
    if (!w.episodeId.isEmpty())
        o.insert(s("episode_id"), w.episodeId);
    if (!w.contextSentence.isEmpty())
        o.insert(s("context_sentence"), w.contextSentence);
    // A negative value means that no position is known; 0 is a real position and is sent.
    if (w.timestampMs >= 0)
        o.insert(s("timestamp_ms"), w.timestampMs);
    if (w.picture) {
        // This id plus ".webp" is the name the picture route in install looks for, so the two must
        // change together.
        o.insert(s("glimra_id"), w.word);
        o.insert(s("glimra_media"), 1);
    }
    return o;
}

Reply DemoVocab::list(const std::string &user)
{
    if (user.empty())
        return signInRequired();
    std::lock_guard lock(m_mutex);
    QJsonArray fresh, learning, mastered;
    for (const Word &w : userFor(user).words) {
        // Anything that is neither mastered nor learning lands in the "new" group, so no word
        // drops out of the answer.
        QJsonArray &group = w.status == s("mastered") ? mastered
            : w.status == s("learning")               ? learning
                                                      : fresh;
        group.append(itemJson(w));
    }
    return Reply::envelope(
        QJsonObject { { s("new"), fresh }, { s("learning"), learning }, { s("mastered"), mastered } });
}

Reply DemoVocab::due(const std::string &user)
{
    if (user.empty())
        return signInRequired();
    std::lock_guard lock(m_mutex);
    // One reading of the clock serves the whole pass. The comparison includes equality, and the
    // items keep the list's order and are not sorted by due time.
    const QDateTime at = now();
    QJsonArray items;
    for (const Word &w : userFor(user).words)
        if (w.nextReview <= at)
            items.append(itemJson(w));
    return Reply::envelope(QJsonObject { { s("items"), items } });
}

Reply DemoVocab::one(const std::string &user, const std::string &id)
{
    if (user.empty())
        return signInRequired();
    std::lock_guard lock(m_mutex);
    for (const Word &w : userFor(user).words)
        if (w.id == QString::fromStdString(id))
            return Reply::envelope(itemJson(w));
    return notFound();
}

// Saving a word twice is harmless: the stored item comes back unchanged, whatever its letter case,
// and the day's count does not rise. The context and episode of the second request are dropped.
Reply DemoVocab::add(const std::string &user, const FakeBackend::Request &req)
{
    if (user.empty())
        return signInRequired();
    const QJsonObject body = req.json();
    const QString word = body.value(s("word")).toString().trimmed();
    // A body without a "word" string reads as empty and is refused here too, as is one that holds
    // only spaces.
    if (word.isEmpty() || word.size() > 64)
        return Reply::error(400, 400, s("Bad word"));
    std::lock_guard lock(m_mutex);
    User &u = userFor(user);
    for (const Word &w : u.words)
        if (w.word.compare(word, Qt::CaseInsensitive) == 0)
            return Reply::envelope(itemJson(w));
    Word w;
    // The "w" prefix and number keep generated ids clear of the fixed paths "due" and "activity",
    // which a saved word of that spelling would otherwise collide with.
    w.id = s("w") + QString::number(u.nextId++);
    w.word = word;
    w.status = s("new");
    // Read once, so that the due time, the creation time and the day that is counted agree even
    // around midnight.
    const QDateTime at = now();
    w.nextReview = at; // a new word is due at once
    w.created = at;
    w.episodeId = body.value(s("episode_id")).toString();
    w.contextSentence = body.value(s("context_sentence")).toString().left(500);
    // Checked by type because a missing number would convert to 0, which itemJson would send as a
    // real position.
    if (body.value(s("timestamp_ms")).isDouble())
        w.timestampMs = qint64(body.value(s("timestamp_ms")).toDouble());
    if (m_entryOf) {
        // Runs while m_mutex is held, so a slow look-up holds up the other vocabulary requests.
        w.senseSource = m_entryOf(word);
        w.phonetic = w.senseSource.value(s("phonetic")).toString();
        // The card's back reads the definition, as the seeded words carry it.
        QStringList parts;
        // Senses without a definition are skipped; the others join as "n. 咖啡", with the trim
        // removing the leading space when the part of speech is missing.
        for (const QJsonValue &sense :
            w.senseSource.value(s("content")).toObject().value(s("senses")).toArray()) {
            const QJsonObject o = sense.toObject();
            const QString text = o.value(s("definition")).toString();
            if (!text.isEmpty())
                parts.append(QString(o.value(s("part_of_speech")).toString() + u' ' + text).trimmed());
        }
        w.definition = parts.join(QStringLiteral("；"));
    }
    u.words.insert(u.words.begin(), w);
    ++u.days[at.date()].added;
    return Reply::envelope(itemJson(w));
}

// Only the word goes; the study counts of past days stay, so deleting does not shorten a streak.
Reply DemoVocab::remove(const std::string &user, const std::string &id)
{
    if (user.empty())
        return signInRequired();
    std::lock_guard lock(m_mutex);
    auto &words = userFor(user).words;
    const auto it = std::find_if(
        words.begin(), words.end(), [&id](const Word &w) { return w.id == QString::fromStdString(id); });
    if (it == words.end())
        return notFound();
    words.erase(it);
    return Reply::envelope();
}

// The rating is checked before the word is looked up, so a bad rating answers 400 even for an
// unknown id. Only a rating that finds its word counts towards the day.
Reply DemoVocab::review(const std::string &user, const std::string &id, const FakeBackend::Request &req)
{
    if (user.empty())
        return signInRequired();
    const QString rating = req.json().value(s("rating")).toString();
    if (rating != s("forgot") && rating != s("fuzzy") && rating != s("known"))
        return Reply::error(400, 400, s("Bad rating"));
    std::lock_guard lock(m_mutex);
    User &u = userFor(user);
    for (Word &w : u.words) {
        if (w.id != QString::fromStdString(id))
            continue;
        const QDateTime at = now();
        if (rating == s("forgot")) {
            w.status = s("learning");
            w.nextReview = at.addSecs(10 * 60);
        } else if (rating == s("fuzzy")) {
            w.status = s("learning");
            w.nextReview = at.addDays(1);
        } else {
            // Mastery takes two steps: "known" moves a new word to learning, due in 3 days, and
            // the next "known" to mastered, due in 14. The interval reads the status just set, so
            // these two lines must stay in this order.
            w.status = w.status == s("learning") ? s("mastered") : s("learning");
            w.nextReview = at.addDays(w.status == s("mastered") ? 14 : 3);
        }
        ++u.days[at.date()].reviewed;
        return Reply::envelope(itemJson(w));
    }
    return notFound();
}

Reply DemoVocab::activity(const std::string &user, const FakeBackend::Request &req)
{
    if (user.empty())
        return signInRequired();
    bool ok = false;
    const int offset
        = std::clamp(QString::fromStdString(req.param("tz_offset")).toInt(&ok), -14 * 60, 14 * 60);
    // A missing or unreadable value converts to 0 and is raised to 1, so the answer then covers
    // today alone. The upper end equals the 371 days that seeding walks.
    const int days = std::clamp(QString::fromStdString(req.param("days")).toInt(), 1, 371);
    std::lock_guard lock(m_mutex);
    const User &u = userFor(user);
    // The client's own calendar: its dates are UTC shifted by its offset.
    const QDate today = now().addSecs(qint64(ok ? offset : 0) * 60).date();
    QJsonArray list;
    int active = 0;
    int longest = 0;
    int run = 0;
    // Goes from the oldest day to today, so that run ends as the current streak. With four days of
    // yes, yes, yes, no, the run reaches 3, today's gap leaves it, and both streaks are 3. A
    // streak that began before the window counts only its days inside it.
    for (int ago = days - 1; ago >= 0; --ago) {
        const QDate d = today.addDays(-ago);
        // Looked up with find because the user is const here and a query must not create empty
        // days.
        const auto it = u.days.find(d);
        const bool studied = it != u.days.end() && it->second.added + it->second.reviewed > 0;
        if (studied) {
            ++active;
            longest = std::max(longest, ++run);
            // Only studied days are listed; the client has to take a missing date as no study.
            list.append(QJsonObject { { s("date"), d.toString(Qt::ISODate) },
                { s("added"), it->second.added }, { s("reviewed"), it->second.reviewed } });
        } else {
            run = ago == 0 ? run : 0; // today without study keeps yesterday's streak alive
        }
    }
    return Reply::envelope(QJsonObject { { s("days"), list }, { s("current_streak"), run },
        { s("longest_streak"), longest }, { s("active_days"), active } });
}
