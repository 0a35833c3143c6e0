/*
 * Answers the demo's API from JSON files in one directory. load reads them into members and must
 * run before install, which registers the routes over them. The route lambdas hold `this` and the
 * auth server, so both must outlive the routes. Sign-in is a chain: captchaGenerate opens a
 * puzzle, captchaVerify turns a right answer into a ticket, and takeTicket spends it before
 * sendCode makes a code. Requests share the faves, puzzles, tickets and random generator under
 * m_mutex. Texts with the placeholder address pass through withBase on their way out.
 */
#include "demo_routes.h"

#include "demo_accounts.h"
#include "demo_moderation.h"

#include "demo_explain.h"
#include "demo_notes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

// A missing file counts as success and leaves `out` as it was, so each demo file is optional. A
// file that exists but cannot be read, or does not hold a JSON object, is a failure.
bool readJsonObject(const std::string &dir, const char *name, QJsonObject *out, std::string *error)
{
    QFile file(QDir(QString::fromStdString(dir)).filePath(QString::fromLatin1(name)));
    if (!file.exists())
        return true;
    QJsonParseError parseError;
    const QJsonDocument doc = file.open(QIODevice::ReadOnly)
        ? QJsonDocument::fromJson(file.readAll(), &parseError)
        : QJsonDocument();
    if (!doc.isObject()) {
        if (error)
            *error = std::string(name) + ": " + parseError.errorString().toStdString();
        return false;
    }
    *out = doc.object();
    return true;
}

// The result is the dictionary's key form: " Don’t " becomes "don't".
QString lowerWord(const std::string &raw)
{
    // Curly apostrophes fold to the plain one, as the transcripts' words are keyed.
    return QString::fromStdString(raw).trimmed().toLower().replace(QChar(0x2019), QLatin1Char('\''));
}

std::string contentTypeOf(const std::string &path)
{
    // The lookup is case-sensitive and sees only the last extension: "a.json.gz" counts as ".gz",
    // and ".MP3" falls back to the general binary type.
    static const std::map<std::string, std::string> types { { ".mp3", "audio/mpeg" }, { ".m4a", "audio/mp4" },
        { ".wav", "audio/wav" }, { ".png", "image/png" }, { ".jpg", "image/jpeg" },
        { ".xml", "application/rss+xml; charset=utf-8" }, { ".json", "application/json" },
        { ".gz", "application/gzip" }, { ".sha256", "text/plain; charset=utf-8" },
        { ".zufp", "application/octet-stream" } };
    const std::string ext = std::filesystem::path(path).extension().string();
    const auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

// Cuts the text into delta events of pieceLength UTF-16 units; 20 units in pieces of 8 give 8, 8
// and 4. pieceLength must be positive, or the loop would not advance.
std::vector<FakeBackend::Chunk> textChunks(const QString &text, int pieceLength, int delayMs)
{
    std::vector<FakeBackend::Chunk> chunks;
    for (qsizetype at = 0; at < text.size(); at += pieceLength) {
        qsizetype length = std::min<qsizetype>(pieceLength, text.size() - at);
        // Never split a surrogate pair between two deltas.
        if (at + length < text.size() && text.at(at + length - 1).isHighSurrogate())
            ++length;
        chunks.push_back({ delayMs,
            FakeBackend::Reply::sseEvent(
                "delta", QJsonObject { { QStringLiteral("text"), text.mid(at, length) } }) });
        // Makes up for a piece that was lengthened. If a surrogate pair starts at unit 7, the
        // piece is 9 long; this adds 1 and the loop adds 8, so the next piece starts at 9.
        at += length - pieceLength;
    }
    return chunks;
}

QString firstSenseText(const QJsonObject &entry, bool english)
{
    const QJsonArray senses
        = entry.value(QStringLiteral("content")).toObject().value(QStringLiteral("senses")).toArray();
    QStringList parts;
    // Joins every sense that has text in the chosen language, not just the first, each with its
    // part of speech in front. An entry without senses gives an empty string.
    for (const QJsonValue &s : senses) {
        const QJsonObject o = s.toObject();
        const QString text
            = o.value(english ? QStringLiteral("definition_en") : QStringLiteral("definition")).toString();
        if (!text.isEmpty())
            parts.append(o.value(QStringLiteral("part_of_speech")).toString() + QLatin1Char(' ') + text);
    }
    return parts.join(english ? QStringLiteral("; ") : QStringLiteral("；"));
}

QString phoneticOf(const QJsonObject &entry)
{
    const QJsonArray list
        = entry.value(QStringLiteral("content")).toObject().value(QStringLiteral("phonetics")).toArray();
    // Takes the "us" form of the first phonetic only; an entry without any gives an empty string,
    // which the explanation text simply includes.
    return list.isEmpty() ? QString() : list.first().toObject().value(QStringLiteral("us")).toString();
}

} // namespace

bool DemoRoutes::load(const std::string &dir, std::string *error)
{
    m_dir = dir;
    QJsonObject dictionary, explain, captcha, search, accounts, catalog;
    // The chain stops at the first bad file with its error set, before any of the tables below are
    // changed.
    if (!readJsonObject(dir, "dictionary.json", &dictionary, error)
        || !readJsonObject(dir, "explain.json", &explain, error)
        || !readJsonObject(dir, "captcha.json", &captcha, error)
        || !readJsonObject(dir, "search.json", &search, error)
        || !readJsonObject(dir, "accounts.json", &accounts, error)
        || !readJsonObject(dir, "catalog.json", &catalog, error))
        return false;
    // A missing file left its object empty, so these reads give empty tables and strings. Later
    // code takes an empty phone to mean that the account is not configured.
    m_dictionary = dictionary.value(QStringLiteral("words")).toObject();
    m_sentences = explain.value(QStringLiteral("sentences")).toObject();
    m_puzzles = captcha.value(QStringLiteral("puzzles")).toArray();
    m_catalog = catalog;
    m_shows = search.value(QStringLiteral("shows")).toArray();
    const QJsonObject password = accounts.value(QStringLiteral("password_account")).toObject();
    m_passwordPhone = password.value(QStringLiteral("phone")).toString().toStdString();
    m_password = password.value(QStringLiteral("password")).toString().toStdString();
    const QJsonObject unconfirmed = accounts.value(QStringLiteral("unconfirmed_account")).toObject();
    m_unconfirmedPhone = unconfirmed.value(QStringLiteral("phone")).toString().toStdString();
    m_unconfirmedPassword = unconfirmed.value(QStringLiteral("password")).toString().toStdString();
    m_sendFailsPhone = accounts.value(QStringLiteral("send_fails_phone")).toString().toStdString();
    const QJsonObject browser = accounts.value(QStringLiteral("browser_sign_in")).toObject();
    // Entries whose value is not a string are skipped; the rest map a provider name to the error
    // code of its refusal.
    for (auto it = browser.begin(); it != browser.end(); ++it)
        if (it.value().isString())
            m_browserRefusals[it.key().toStdString()] = it.value().toString().toStdString();
    return true;
}

bool DemoRoutes::install(FakeBackend &backend, FakeAuthServer &auth, Print print, std::string *error)
{
    using Request = FakeBackend::Request;
    // Set before anything else, since withBase, the notes and the corrections all build addresses
    // from it.
    m_base = backend.baseUrl().toStdString();
    // Oldest route, so every specific one wins: features without content answer an empty success.
    backend.onPrefix("*", "/api/v1/", FakeBackend::Reply::envelope());
    m_feedback.install(backend, auth);
    m_profile.install(backend, auth);
    static DemoAccounts accounts; // lives with the server
    accounts.install(backend, auth, print, m_browserRefusals);

    // routes.json names the server as http://demo.invalid; a copy with the real address loads.
    QFile routesFile(QDir(QString::fromStdString(m_dir)).filePath(QStringLiteral("routes.json")));
    // Without routes.json the whole block is skipped and the server runs with the routes
    // registered in code.
    if (routesFile.open(QIODevice::ReadOnly)) {
        // The directory and the copy in it are deleted when this block ends, so the fixtures must
        // be loaded inside it.
        QTemporaryDir copy;
        QFile out(copy.filePath(QStringLiteral("routes.json")));
        if (!copy.isValid() || !out.open(QIODevice::WriteOnly)
            || out.write(withBase(routesFile.readAll())) < 0) {
            if (error)
                *error = "cannot copy routes.json";
            return false;
        }
        // Closing writes out what QFile still buffers; otherwise loadFixtures could read a cut-off
        // file.
        out.close();
        if (!backend.loadFixtures(copy.path().toStdString(), error))
            return false;
        // The show pages say whether the user follows the show, so they are answered here.
        routesFile.seek(0);
        // The rewind above is needed because the first readAll left the file at its end.
        const QJsonArray routes = QJsonDocument::fromJson(withBase(routesFile.readAll()))
                                      .object()
                                      .value(QStringLiteral("routes"))
                                      .toArray();
        const QString showPrefix = QStringLiteral("/api/v1/podcast/shows/");
        for (const QJsonValue &r : routes) {
            const QJsonObject route = r.toObject();
            const QString path = route.value(QStringLiteral("path")).toString();
            // The key is the rest of the path, so "/api/v1/podcast/shows/abc" is stored under
            // "abc".
            if (route.value(QStringLiteral("method")).toString() == QStringLiteral("GET")
                && path.startsWith(showPrefix))
                m_showDetails[path.mid(showPrefix.size()).toStdString()]
                    = route.value(QStringLiteral("data")).toObject();
        }
    }
    // Registered after the fixtures, because a newer route wins over an older one for the same
    // path.
    for (const auto &[id, data] : m_showDetails) {
        // The lambda takes its own copy of the id, so it does not depend on the loop's reference.
        const std::string showId = id;
        backend.on("GET", "/api/v1/podcast/shows/" + showId,
            [this, &auth, showId](const Request &req) { return showDetail(auth.userOf(req), showId); });
    }
    // Must come after the loop over routes.json, which fills the show records that are passed
    // here.
    DemoModeration::install(backend, m_showDetails);
    installDemoNotes(backend, auth, m_dir, m_base);
    backend.on("GET", "/api/v1/podcast/faves",
        [this, &auth](const Request &req) { return listFaves(auth.userOf(req), req); });
    backend.on("POST", "/api/v1/podcast/faves",
        [this, &auth](const Request &req) { return changeFave(auth.userOf(req), req, true); });
    backend.on("DELETE", "/api/v1/podcast/faves",
        [this, &auth](const Request &req) { return changeFave(auth.userOf(req), req, false); });
    // The vocabulary part gets two callbacks: one names the signed-in user, the other looks a word
    // up in the dictionary and gives an empty object if it is unknown.
    m_vocab.install(backend, [&auth](const Request &req) { return auth.userOf(req); },
        [this](const QString &word) { return m_dictionary.value(lowerWord(word.toStdString())).toObject(); });
    backend.on(
        "GET", "/api/v1/podcast/charts", [this](const Request &req) { return catalogList("charts", req); });
    backend.on("GET", "/api/v1/podcast/episodes",
        [this](const Request &req) { return catalogList("episodes", req); });
    backend.on("GET", "/api/v1/podcast/shows", [this](const Request &req) { return showsByAuthor(req); });

    // Both prefixes are kept when the path is resolved, so "/files/a.mp3" is read from the "files"
    // folder inside the demo directory.
    backend.onPrefix("GET", "/files/", [this](const Request &req) { return mediaFile(req); });
    backend.onPrefix("GET", "/storage/", [this](const Request &req) { return mediaFile(req); });
    backend.onPrefix("GET", "/api/v1/podcast/dict/", [this](const Request &req) { return dictAnswer(req); });
    installDemoExplain(backend, auth, [this](const Request &req) { return explainAnswer(req); });
    backend.on(
        "POST", "/api/v1/captcha/slider/generate", [this](const Request &) { return captchaGenerate(); });
    backend.on(
        "POST", "/api/v1/captcha/slider/verify", [this](const Request &req) { return captchaVerify(req); });
    // Two searches run over the same shows: this one answers in the directory's result format, the
    // next in the server's own envelope.
    backend.on("GET", "/search", [this](const Request &req) { return directorySearch(req); });
    backend.on("GET", "/api/v1/podcast/search", [this](const Request &req) { return serverSearch(req); });
    backend.on(
        "POST", "/api/v1/podcast/shows/resolve", [this](const Request &req) { return resolveShow(req); });
    m_corrections.install(backend, auth, m_base);

    if (!m_passwordPhone.empty())
        auth.addUser(m_passwordPhone, m_password, "demo-password-user",
            QJsonObject { { QStringLiteral("nickname"), QStringLiteral("Demo learner") } });
    if (!m_passwordPhone.empty())
        DemoAccounts::addDemoIdentities(auth, "demo-password-user");
    // Added as a normal user with a password first, then marked as unconfirmed, so that its
    // sign-in can show that state.
    if (!m_unconfirmedPhone.empty()) {
        auth.addUser(m_unconfirmedPhone, m_unconfirmedPassword, "demo-unconfirmed-user");
        auth.setPhoneUnconfirmed(m_unconfirmedPhone);
    }
    // Sign-in requests need a ticket of a solved puzzle, as the real service does.
    auth.setCaptchaCheck([this](const std::string &token) { return takeTicket(token); });
    // Any phone gets a fresh code, shown on the console instead of a text message.
    backend.on("POST", "/auth/v1/otp",
        [this, &auth, print](const Request &req) { return sendCode(req, auth, print); });
    backend.on("GET", "/auth/v1/authorize", [this](const Request &req) { return browserSignIn(req); });
    return true;
}

namespace {
FakeBackend::Reply signInRequired()
{
    return FakeBackend::Reply::error(401, 401, QStringLiteral("Sign in required"));
}
} // namespace

// Takes no lock itself; showDetail calls it with m_mutex held. It uses find rather than [], so a
// mere question does not create a list for the user.
bool DemoRoutes::isFaved(
    const std::string &user, const QString &type, const QString &showId, const QString &guid) const
{
    const auto it = m_faves.find(user);
    if (it == m_faves.end())
        return false;
    for (const QJsonValue &v : it->second) {
        const QJsonObject f = v.toObject();
        // The guid counts only for episodes, which is why showDetail can pass an empty one for a
        // show.
        if (f.value(QStringLiteral("target_type")).toString() == type
            && f.value(QStringLiteral("show_id")).toString() == showId
            && (type != QStringLiteral("episode") || f.value(QStringLiteral("rss_guid")).toString() == guid))
            return true;
    }
    return false;
}

FakeBackend::Reply DemoRoutes::showDetail(const std::string &user, const std::string &showId)
{
    std::lock_guard lock(m_mutex);
    // Works on a copy, so one user's is_faved value does not end up in the shared record. The flag
    // is computed anew for each request, and a guest gets false.
    QJsonObject data = m_showDetails[showId];
    data.insert(QStringLiteral("is_faved"),
        !user.empty() && isFaved(user, QStringLiteral("show"), QString::fromStdString(showId), {}));
    return FakeBackend::Reply::envelope(data);
}

FakeBackend::Reply DemoRoutes::listFaves(const std::string &user, const FakeBackend::Request &req)
{
    // A guest has none; only a change needs a user.
    if (user.empty())
        return FakeBackend::Reply::envelope(QJsonObject { { QStringLiteral("items"), QJsonArray() } });
    const QString type = QString::fromStdString(req.param("type"));
    std::lock_guard lock(m_mutex);
    QJsonArray items;
    // Stored faves are newest first, because changeFave puts new ones at the front, and this loop
    // keeps that order. A type other than "show" or "episode" matches none of them.
    for (const QJsonValue &v : m_faves[user]) {
        const QJsonObject f = v.toObject();
        if (f.value(QStringLiteral("target_type")).toString() != type)
            continue;
        QJsonObject item = f;
        // Titles and addresses are joined in at read time, as a fave stores little more than ids.
        // For a show without a record the values are undefined, and inserting an undefined value
        // leaves the key out.
        const QJsonObject show = m_showDetails[f.value(QStringLiteral("show_id")).toString().toStdString()];
        if (type == QStringLiteral("show")) {
            for (const char *key : { "title", "author", "cover_url", "feed_url" })
                item.insert(QLatin1String(key), show.value(QLatin1String(key)));
        } else {
            // An episode gets the show's title under its own key, so that it is not taken for the
            // episode's title.
            item.insert(QStringLiteral("show_title"), show.value(QStringLiteral("title")));
            item.insert(QStringLiteral("feed_url"), show.value(QStringLiteral("feed_url")));
        }
        items.append(item);
    }
    return FakeBackend::Reply::envelope(QJsonObject { { QStringLiteral("items"), items } });
}

FakeBackend::Reply DemoRoutes::changeFave(const std::string &user, const FakeBackend::Request &req, bool add)
{
    if (user.empty())
        return signInRequired();
    const QJsonObject body = req.json();
    const QString type = body.value(QStringLiteral("target_type")).toString();
    const QString showId = body.value(QStringLiteral("show_id")).toString();
    const QString guid = body.value(QStringLiteral("rss_guid")).toString();
    // An episode needs its guid as well as the show id, since the show id alone would not tell its
    // episodes apart.
    if ((type != QStringLiteral("show") && type != QStringLiteral("episode")) || showId.isEmpty()
        || (type == QStringLiteral("episode") && guid.isEmpty()))
        return FakeBackend::Reply::error(400, 400, QStringLiteral("Bad fave"));
    std::lock_guard lock(m_mutex);
    QJsonArray &faves = m_faves[user];
    // Old entries are removed for both add and delete. An episode faved again therefore moves to
    // the front with a new time instead of appearing twice, and removing one that is not there
    // still succeeds. Going backwards keeps the indexes still to be visited valid after removeAt.
    for (qsizetype i = faves.size() - 1; i >= 0; --i) {
        const QJsonObject f = faves.at(i).toObject();
        if (f.value(QStringLiteral("target_type")).toString() == type
            && f.value(QStringLiteral("show_id")).toString() == showId
            && f.value(QStringLiteral("rss_guid")).toString() == guid)
            faves.removeAt(i);
    }
    if (add) {
        QJsonObject fave { { QStringLiteral("target_type"), type }, { QStringLiteral("show_id"), showId },
            { QStringLiteral("created_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) } };
        if (type == QStringLiteral("episode")) {
            fave.insert(QStringLiteral("rss_guid"), guid);
            fave.insert(QStringLiteral("snapshot"), body.value(QStringLiteral("snapshot")).toObject());
        }
        // Putting the new one in front is what makes listFaves answer newest first.
        faves.prepend(fave);
    }
    return FakeBackend::Reply::envelope(QJsonObject { { QStringLiteral("faved"), add } });
}

// Reads what load stored, so call it after load. Apart from the first line, a line appears only if
// accounts.json supplied its values.
std::vector<std::string> DemoRoutes::signInNotes() const
{
    std::vector<std::string> notes;
    notes.push_back("sign in with a code: any mainland mobile number (e.g. 138 0013 8000); after the "
                    "slider puzzle the code is printed here");
    if (!m_passwordPhone.empty())
        notes.push_back("password account: " + m_passwordPhone + " / " + m_password);
    if (!m_unconfirmedPhone.empty())
        notes.push_back(
            "not ready for password sign-in: " + m_unconfirmedPhone + " / " + m_unconfirmedPassword);
    if (!m_sendFailsPhone.empty())
        notes.push_back("sending a code to " + m_sendFailsPhone + " fails");
    for (const auto &[provider, code] : m_browserRefusals)
        notes.push_back("browser sign-in with " + provider + " is refused (" + code + ")");
    return notes;
}

namespace {
// Auth errors use a flat object with `code` and `msg` instead of the envelope of the other routes,
// because the sign-in client expects the auth service's own format.
FakeBackend::Reply authRefusal(int status, const char *code, const char *message)
{
    auto r = FakeBackend::Reply::json(QJsonObject { { QStringLiteral("code"), QString::fromLatin1(code) },
                                          { QStringLiteral("msg"), QString::fromLatin1(message) } },
        status);
    // Supabase auth clients look at this header to decide whether `code` holds the error's name.
    r.withHeader("x-supabase-api-version", "2024-01-01");
    return r;
}
} // namespace

// Locks m_mutex itself, so callers must not hold it. An unknown or empty ticket is refused.
bool DemoRoutes::takeTicket(const std::string &ticket)
{
    std::lock_guard lock(m_mutex);
    const auto it = std::find(m_tickets.begin(), m_tickets.end(), ticket);
    if (ticket.empty() || it == m_tickets.end())
        return false;
    // Erasing makes a ticket good for one request; the same one sent again is refused.
    m_tickets.erase(it);
    return true;
}

FakeBackend::Reply DemoRoutes::sendCode(
    const FakeBackend::Request &req, FakeAuthServer &auth, const Print &print)
{
    const QJsonObject body = req.json();
    const std::string phone = body.value(QStringLiteral("phone")).toString().toStdString();
    // Checked before the ticket is taken, so a request without a phone does not use it up.
    if (phone.empty())
        return authRefusal(400, "validation_failed", "Phone number is required");
    const std::string ticket = body.value(QStringLiteral("gotrue_meta_security"))
                                   .toObject()
                                   .value(QStringLiteral("captcha_token"))
                                   .toString()
                                   .toStdString();
    // From here on the ticket is spent, even if the sending then fails, and another try needs a
    // new puzzle.
    if (!takeTicket(ticket))
        return authRefusal(400, "captcha_failed", "captcha protection: request disallowed (captcha_failed)");
    // The phone is not empty by now, so this cannot match when no failing number is configured.
    if (phone == m_sendFailsPhone)
        return authRefusal(422, "sms_send_failed", "Error sending sms OTP");
    std::string code;
    {
        // The generator is shared with the captcha calls and needs the lock. The block ends before
        // the auth server and the print callback are called, so neither runs with m_mutex held.
        std::lock_guard lock(m_mutex);
        code = randomDigits(6);
    }
    auth.setExpectedOtp(code);
    print("one-time code for " + phone + ": " + code);
    return FakeBackend::Reply::json(QJsonObject {});
}

FakeBackend::Reply DemoRoutes::browserSignIn(const FakeBackend::Request &req) const
{
    const auto it = m_browserRefusals.find(req.param("provider"));
    // Only this one code has an answer of its own. Every other provider, listed or not, gets
    // "provider_disabled".
    if (it != m_browserRefusals.end() && it->second == "identity_already_exists")
        return authRefusal(422, "identity_already_exists", "Identity is already linked to another user");
    return authRefusal(400, "provider_disabled", "Unsupported provider: provider is not enabled");
}

// Works only after install has set m_base. The parameter is a copy, so the caller's text stays as
// it was.
QByteArray DemoRoutes::withBase(QByteArray text) const
{
    return text.replace("http://demo.invalid", QByteArray::fromStdString(m_base));
}

FakeBackend::Reply DemoRoutes::catalogList(const char *kind, const FakeBackend::Request &req) const
{
    const QJsonObject lists = m_catalog.value(QLatin1String(kind)).toObject();
    const QString category = QString::fromStdString(req.param("category"));
    // An unknown category falls back to the "all" list. If that is missing too, the value is not
    // an array and an empty list is sent.
    const QJsonValue items
        = lists.contains(category) ? lists.value(category) : lists.value(QStringLiteral("all"));
    const QJsonObject data { { QStringLiteral("items"), items.isArray() ? items : QJsonArray() } };
    // The envelope is written out here because the address is replaced in the finished text, where
    // one pass covers every cover and audio field.
    return FakeBackend::Reply::text(
        withBase(QJsonDocument(QJsonObject { { QStringLiteral("code"), 0 }, { QStringLiteral("data"), data },
                                   { QStringLiteral("message"), QStringLiteral("ok") } })
                     .toJson(QJsonDocument::Compact))
            .toStdString(),
        200, "application/json");
}

FakeBackend::Reply DemoRoutes::showsByAuthor(const FakeBackend::Request &req) const
{
    const QString author = QString::fromStdString(req.param("author")).trimmed();
    QJsonArray items;
    for (const QJsonValue &v : m_shows) {
        const QJsonObject show = v.toObject();
        // The whole name must match, apart from case, unlike the two searches, which accept a part
        // of it.
        if (show.value(QStringLiteral("author")).toString().compare(author, Qt::CaseInsensitive) == 0)
            items.append(QJsonObject { { QStringLiteral("show_id"), show.value(QStringLiteral("show_id")) },
                { QStringLiteral("title"), show.value(QStringLiteral("title")) },
                { QStringLiteral("cover_url"), show.value(QStringLiteral("cover_url")) },
                { QStringLiteral("explicitness"), show.value(QStringLiteral("explicitness")) } });
    }
    const QByteArray body
        = QJsonDocument(QJsonObject { { QStringLiteral("code"), 0 },
                            { QStringLiteral("data"), QJsonObject { { QStringLiteral("items"), items } } },
                            { QStringLiteral("message"), QStringLiteral("ok") } })
              .toJson(QJsonDocument::Compact);
    return FakeBackend::Reply::text(withBase(body).toStdString(), 200, "application/json");
}

FakeBackend::Reply DemoRoutes::dictAnswer(const FakeBackend::Request &req) const
{
    const std::string prefix = "/api/v1/podcast/dict/";
    // The path's word is folded in the same way as the table's keys, so capitals and curly
    // apostrophes do not matter.
    const QString word = lowerWord(req.path.substr(prefix.size()));
    const QJsonValue found = m_dictionary.value(word);
    if (!found.isObject())
        return FakeBackend::Reply::error(404, 9043, QStringLiteral("Word not found"));
    QJsonObject entry = found.toObject();
    const std::string source = req.param("source");
    const QString lang = QString::fromStdString(req.param("lang"));
    // The source is only a label: both sources answer from the same entry, and anything but
    // "ecdict" is reported as "llm".
    entry.insert(
        QStringLiteral("source"), source == "ecdict" ? QStringLiteral("ecdict") : QStringLiteral("llm"));
    entry.insert(QStringLiteral("lang"), lang.isEmpty() ? QStringLiteral("zh-Hans") : lang);
    if (lang != QLatin1String("zh-Hans")) {
        // The table holds Chinese senses; other learners read the English definitions.
        QJsonObject content = entry.value(QStringLiteral("content")).toObject();
        QJsonArray senses;
        for (const QJsonValue &s : content.value(QStringLiteral("senses")).toArray()) {
            QJsonObject o = s.toObject();
            // The English text goes into the field that normally holds the Chinese one, so the
            // client reads one field for every language. A sense without an English text loses the
            // field.
            o.insert(QStringLiteral("definition"), o.value(QStringLiteral("definition_en")));
            senses.append(o);
        }
        // Qt's JSON values are copies, so the changed senses must go back into the content and the
        // content into the entry. The loaded dictionary stays unchanged.
        content.insert(QStringLiteral("senses"), senses);
        entry.insert(QStringLiteral("content"), content);
    }
    return FakeBackend::Reply::envelope(entry);
}

FakeBackend::Reply DemoRoutes::explainAnswer(const FakeBackend::Request &req) const
{
    const QJsonObject body = req.json();
    const QString lang = body.value(QStringLiteral("lang")).toString();
    const bool ja = lang == QLatin1String("ja");
    // An empty language counts as Chinese, as does any that starts with "zh". What is neither
    // Chinese nor Japanese is answered in English.
    const bool zh = lang.isEmpty() || lang.startsWith(QLatin1String("zh"));
    const QString sentence = body.value(QStringLiteral("context"))
                                 .toObject()
                                 .value(QStringLiteral("sentence"))
                                 .toString()
                                 .trimmed();
    // The trimmed sentence must match its key exactly. An unknown one gives an empty translation,
    // and the answer is still sent.
    const QJsonObject translations = m_sentences.value(sentence).toObject();
    const QString translated
        = translations.value(ja ? QStringLiteral("ja") : QStringLiteral("zh-Hans")).toString();
    const QString question = body.value(QStringLiteral("question")).toString().trimmed();

    QString text;
    if (body.value(QStringLiteral("target_type")).toString() == QLatin1String("word")) {
        const QString word = body.value(QStringLiteral("target_text")).toString().trimmed();
        // An unknown word gives an empty entry, so its phonetic and meaning are empty rather than
        // an error.
        const QJsonObject entry = m_dictionary.value(lowerWord(word.toStdString())).toObject();
        const QString phonetic = phoneticOf(entry);
        // Senses are read in Chinese or English only, so a Japanese explanation quotes the English
        // definition.
        const QString meaning = firstSenseText(entry, !zh);
        // All values go into one arg call, which fills the places in a single pass. With chained
        // calls, a "%1" inside the sentence itself would be replaced too.
        if (ja)
            text = QStringLiteral("「%1」%2：%3。\n\nこの文では：「%4」\n%5")
                       .arg(word, phonetic, meaning, sentence, translated);
        else if (zh)
            text = QStringLiteral("“%1” %2：%3。\n\n在这句话里：“%4”\n%5")
                       .arg(word, phonetic, meaning, sentence, translated);
        else
            text = QStringLiteral("\"%1\" %2: %3.\n\nIn this sentence: \"%4\"")
                       .arg(word, phonetic, meaning, sentence);
    } else {
        QStringList keyWords;
        // An apostrophe inside a word is part of it, so "don't" is one word; digits and
        // punctuation separate words.
        static const QRegularExpression wordPattern(QStringLiteral("[A-Za-z]+(?:'[A-Za-z]+)*"));
        QList<QString> words;
        for (auto it = wordPattern.globalMatch(sentence); it.hasNext();)
            words.append(it.next().captured());
        // Longest first, with equal lengths in sentence order. "The market keeps growing" becomes
        // growing, market, keeps, The; if all four are in the dictionary, the first three become
        // the key words.
        std::stable_sort(words.begin(), words.end(),
            [](const QString &a, const QString &b) { return a.size() > b.size(); });
        for (const QString &w : words) {
            const QJsonObject entry = m_dictionary.value(w.toLower()).toObject();
            // Words without an entry do not count towards the three, so shorter ones can take
            // their place.
            if (entry.isEmpty() || keyWords.size() == 3)
                continue;
            const QString item = w + (zh ? QStringLiteral("（") : QStringLiteral(" ("))
                + firstSenseText(entry, !zh) + (zh ? QStringLiteral("）") : QStringLiteral(")"));
            // A word that occurs twice in the same spelling gives the same item and is listed
            // once.
            if (!keyWords.contains(item))
                keyWords.append(item);
        }
        if (ja)
            text = QStringLiteral("この文の意味：%1\n\nキーワード：%2")
                       .arg(translated, keyWords.join(QStringLiteral("、")));
        else if (zh)
            text = QStringLiteral("这句话的意思是：%1\n\n关键词：%2")
                       .arg(translated, keyWords.join(QStringLiteral("，")));
        else
            text = QStringLiteral("Key words: %1").arg(keyWords.join(QStringLiteral(", ")));
    }
    // The question does not change the explanation; it only adds this sentence, in the answer's
    // language, at the end.
    if (!question.isEmpty())
        text += ja ? QStringLiteral("\n\n（デモの解説はいつも同じ答えです。）")
            : zh   ? QStringLiteral("\n\n（演示讲解总是给出同样的回答。）")
                   : QStringLiteral("\n\n(The demo always gives the same explanation.)");

    std::vector<FakeBackend::Chunk> chunks;
    // The stream has a fixed order: one session event, then the text as deltas, then done.
    chunks.push_back({ 0,
        FakeBackend::Reply::sseEvent("session",
            QJsonObject { { QStringLiteral("session_id"), QStringLiteral("demo-session") },
                { QStringLiteral("rounds_left"), 3 } }) });
    // A text of 200 units gives 25 deltas at 60 ms each, about 1.5 seconds, so the client shows it
    // growing.
    for (auto &c : textChunks(text, 8, 60))
        chunks.push_back(std::move(c));
    chunks.push_back({ 60,
        FakeBackend::Reply::sseEvent("done", QJsonObject { { QStringLiteral("suggestion"), QString() } }) });
    return FakeBackend::Reply::eventStream(std::move(chunks));
}

FakeBackend::Reply DemoRoutes::captchaGenerate()
{
    // Answering here also keeps the modulo below from dividing by zero.
    if (m_puzzles.isEmpty())
        return FakeBackend::Reply::error(503, 503, QStringLiteral("No puzzle available"));
    std::lock_guard lock(m_mutex);
    // The remainder is a valid index: with 5 puzzles, a random value of 13 picks number 3.
    const QJsonObject p = m_puzzles.at(qsizetype(m_random() % quint64(m_puzzles.size()))).toObject();
    // An image that cannot be read becomes an empty string, and the puzzle is still sent.
    const auto readBase64 = [this](const QJsonValue &name) {
        QFile f(QDir(QString::fromStdString(m_dir)).filePath(name.toString()));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().toBase64()) : QString();
    };
    const std::string token = randomHex(16);
    // The position stays on the server under the token. The reply gives the height at which the
    // piece starts but not the x the user has to find.
    m_challenges[token] = { p.value(QStringLiteral("x")).toInt(), p.value(QStringLiteral("y")).toInt() };
    // At most 64 puzzles stay open, so those that are never answered do not pile up.
    while (m_challenges.size() > 64)
        m_challenges.erase(m_challenges.begin());
    const QJsonObject data { { QStringLiteral("token"), QString::fromStdString(token) },
        { QStringLiteral("background"), readBase64(p.value(QStringLiteral("background"))) },
        { QStringLiteral("slider"), readBase64(p.value(QStringLiteral("slider"))) },
        { QStringLiteral("start_x"), 0 }, { QStringLiteral("start_y"), p.value(QStringLiteral("y")) },
        { QStringLiteral("width"), p.value(QStringLiteral("width")) },
        { QStringLiteral("height"), p.value(QStringLiteral("height")) },
        { QStringLiteral("slider_size"), p.value(QStringLiteral("slider_size")) },
        { QStringLiteral("expires_in"), 120 } };
    return FakeBackend::Reply::envelope(data);
}

FakeBackend::Reply DemoRoutes::captchaVerify(const FakeBackend::Request &req)
{
    const QJsonObject body = req.json();
    const std::string token = body.value(QStringLiteral("token")).toString().toStdString();
    // A missing or non-numeric coordinate becomes -1000, which is far outside the tolerance for a
    // position inside the picture.
    const int x = body.value(QStringLiteral("x")).toInt(-1000);
    const int y = body.value(QStringLiteral("y")).toInt(-1000);
    std::lock_guard lock(m_mutex);
    const auto it = m_challenges.find(token);
    // Prepared as a refusal, so the failing paths only add their reason. They are normal
    // envelopes, not error replies.
    QJsonObject data { { QStringLiteral("pass"), false }, { QStringLiteral("ticket"), QJsonValue::Null },
        { QStringLiteral("ticket_ttl"), QJsonValue::Null } };
    // A token that was already answered or dropped from the table looks the same as an unknown one
    // and is also reported as expired.
    if (it == m_challenges.end()) {
        data.insert(QStringLiteral("reason"), QStringLiteral("expired"));
        return FakeBackend::Reply::envelope(data);
    }
    // Both axes allow 6 either way: for a puzzle at x 120 and y 40, x from 114 to 126 and y from
    // 34 to 46 pass. It is computed before the erase, which makes `it` invalid.
    const bool pass = std::abs(x - it->second.x) <= 6 && std::abs(y - it->second.y) <= 6;
    m_challenges.erase(it); // one answer per puzzle
    if (!pass) {
        data.insert(QStringLiteral("reason"), QStringLiteral("mismatch"));
        return FakeBackend::Reply::envelope(data);
    }
    data.insert(QStringLiteral("pass"), true);
    // The ticket is what the client sends on as its captcha token; takeTicket looks it up in this
    // list.
    const std::string ticket = "demo-ticket-" + randomHex(12);
    m_tickets.push_back(ticket);
    // New tickets go to the end, so removing the first drops the oldest once there are more than
    // 64.
    while (m_tickets.size() > 64)
        m_tickets.erase(m_tickets.begin());
    data.insert(QStringLiteral("ticket"), QString::fromStdString(ticket));
    data.insert(QStringLiteral("reason"), QJsonValue::Null);
    data.insert(QStringLiteral("ticket_ttl"), 300);
    return FakeBackend::Reply::envelope(data);
}

FakeBackend::Reply DemoRoutes::directorySearch(const FakeBackend::Request &req) const
{
    const QString term = QString::fromStdString(req.param("term")).trimmed();
    QJsonArray results;
    for (const QJsonValue &v : m_shows) {
        const QJsonObject show = v.toObject();
        const QString haystack = show.value(QStringLiteral("title")).toString() + QLatin1Char(' ')
            + show.value(QStringLiteral("author")).toString();
        // Title and author are searched as one string, so a term may match either. An empty term
        // finds nothing, although every text contains it.
        if (!term.isEmpty() && haystack.contains(term, Qt::CaseInsensitive))
            results.append(show.value(QStringLiteral("directory")));
    }
    const QByteArray body = QJsonDocument(
        QJsonObject { { QStringLiteral("resultCount"), int(results.size()) },
            { QStringLiteral("results"),
                results } }).toJson(QJsonDocument::Compact);
    return FakeBackend::Reply::text(withBase(body).toStdString(), 200, "application/json");
}

FakeBackend::Reply DemoRoutes::serverSearch(const FakeBackend::Request &req) const
{
    const QString query = QString::fromStdString(req.param("q")).trimmed();
    QJsonArray shows;
    for (const QJsonValue &v : m_shows) {
        QJsonObject show = v.toObject();
        const QString haystack = show.value(QStringLiteral("title")).toString() + QLatin1Char(' ')
            + show.value(QStringLiteral("author")).toString();
        // The same matching rule as in directorySearch, so both searches find the same shows for a
        // term.
        if (query.isEmpty() || !haystack.contains(query, Qt::CaseInsensitive))
            continue;
        // These two fields serve directorySearch and resolveShow and are not part of this reply.
        // `show` is a copy, so m_shows keeps them.
        show.remove(QStringLiteral("directory"));
        show.remove(QStringLiteral("collection_id"));
        shows.append(show);
    }
    const QByteArray body
        = QJsonDocument(QJsonObject { { QStringLiteral("code"), 0 },
                            { QStringLiteral("data"), QJsonObject { { QStringLiteral("shows"), shows } } },
                            { QStringLiteral("message"), QStringLiteral("ok") } })
              .toJson(QJsonDocument::Compact);
    return FakeBackend::Reply::text(withBase(body).toStdString(), 200, "application/json");
}

FakeBackend::Reply DemoRoutes::resolveShow(const FakeBackend::Request &req) const
{
    const QJsonValue id = req.json().value(QStringLiteral("apple_collection_id"));
    for (const QJsonValue &v : m_shows) {
        const QJsonObject show = v.toObject();
        // Without the type check a missing id would read as 0 and match a show that has no
        // collection_id, since that reads as 0 too.
        if (id.isDouble() && show.value(QStringLiteral("collection_id")).toDouble() == id.toDouble())
            return FakeBackend::Reply::envelope(
                QJsonObject { { QStringLiteral("show_id"), show.value(QStringLiteral("show_id")) } });
    }
    return FakeBackend::Reply::error(404, 404, QStringLiteral("Show not found"));
}

// Maps the request path onto the demo directory and sends the file only if it lies inside.
FakeBackend::Reply DemoRoutes::mediaFile(const FakeBackend::Request &req) const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Resolving links and ".." in both paths makes them comparable. The weak form also accepts a
    // path that does not exist, which then fails the file check below.
    const fs::path root = fs::weakly_canonical(fs::path(m_dir), ec);
    // relative_path drops the leading slash; joined with an absolute path, the root would be
    // replaced instead of extended.
    const fs::path target = fs::weakly_canonical(root / fs::path(req.path).relative_path(), ec);
    // Compares whole path components and must use up all of the root's. For the root "/demo",
    // "/demo/files/a.mp3" fits but "/demo2/a.mp3" does not, though a plain text prefix would
    // accept it.
    const auto rootEnd = std::mismatch(root.begin(), root.end(), target.begin(), target.end()).first;
    if (ec || rootEnd != root.end() || !fs::is_regular_file(target))
        return FakeBackend::Reply::error(404, 404, QStringLiteral("not found"));
    const std::string type = contentTypeOf(target.string());
    // Feeds contain the placeholder address, so they are read whole and rewritten. Other files are
    // handed to the backend by path.
    if (target.extension() == ".xml") {
        QFile f(QString::fromStdString(target.string()));
        if (!f.open(QIODevice::ReadOnly))
            return FakeBackend::Reply::error(404, 404, QStringLiteral("not found"));
        return FakeBackend::Reply::text(withBase(f.readAll()).toStdString(), 200, type);
    }
    return FakeBackend::Reply::file(target.string(), type);
}

// Draws from m_random without locking, so the caller must hold m_mutex, as sendCode does. The
// result is text, so leading zeros stay: "004217" is a valid code.
std::string DemoRoutes::randomDigits(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += char('0' + m_random() % 10);
    return out;
}

// Needs m_mutex held by the caller, as in the captcha calls. Each byte gives two characters, so 16
// bytes make a token of 32.
std::string DemoRoutes::randomHex(int bytes)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        const auto b = unsigned(m_random() & 0xff);
        // The high half comes first: 0xa7 gives 'a' and then '7'.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}
