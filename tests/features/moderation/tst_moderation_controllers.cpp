/*
 * Runs the take-down, restore and show-tag controllers against a fake HTTP backend and checks the
 * requests they send and the state they expose afterwards. init() builds the chain from the
 * fixture's client through PodcastDebugApi and TakedownService, and services() hands it to the
 * controller under test. Shared members carry the evidence: m_token decides whether guarded routes
 * accept a request, m_refreshes counts list fetches, and m_notices records notices together with
 * that count. A test that talks to the backend registers its answers first, then creates a
 * controller and waits for its tasks.
 */
#include "../../services/api/api_test_fixture.h"
#include "features/moderation/moderation_controllers.h"
#include "services/api/podcast_debug_api.h"
#include "services/catalog/takedown_service.h"
#include "services/storage/key_value_store.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using TestSupport::waitTask;

namespace {
const std::string root = "/api/v1/internal/podcast";
const std::string token = "tok-123";

// Answers like the backend: 401 unless the debug token is the right one.
FakeBackend::Handler guarded(Reply ok)
{
    // The reply is copied into the handler, so the route can go on answering after the registering
    // expression has ended.
    return [ok](const FakeBackend::Request &req) {
        if (req.header("X-Internal-Debug-Token") != token)
            return Reply::error(401, 401, u"unauthorized"_s);
        return ok;
    };
}

// The show title is filled in for shows too, which lets managementPage() prove that a show's row
// leaves it blank. An omitted title is sent as an empty string, the case where the row falls back
// to the guid.
QJsonObject item(const QString &kind, const QString &show, const QString &guid, const QString &title = {})
{
    return { { u"kind"_s, kind }, { u"show_id"_s, show }, { u"rss_guid"_s, guid }, { u"title"_s, title },
        { u"show_title"_s, u"The Show"_s }, { u"created_at"_s, u"2024-05-01T10:00:00Z"_s } };
}
} // namespace

class TestModerationControllers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void takedownDialog_data();
    void takedownDialog();
    void takedownShowsDoneAfterRefresh();
    void restoreReportsAndRemovesTheRow();
    void managementPage();
    void errorKeys_data();
    void errorKeys();
    void daiDialog();
    void langDialog();
    void tokenMissingWarning();

private:
    ModerationServices services();
    ApiTest::Fixture m_f;
    // Read through a callback when a request needs it, so a test can change it halfway and have an
    // existing controller use the new value.
    QString m_token = QString::fromStdString(token);
    std::unique_ptr<PodcastDebugApi> m_api;
    QTemporaryDir m_dir;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<TakedownService> m_takedowns;
    int m_refreshes = 0;
    QStringList m_notices;
};

// Qt Test runs this before each test function and each data row, so the token, counter and notices
// start fresh. The temporary directory is the exception: it belongs to the test object and is
// reused by each new store.
void TestModerationControllers::init()
{
    QVERIFY(m_f.start());
    m_token = QString::fromStdString(token);
    m_api = std::make_unique<PodcastDebugApi>(m_f.client.get(), [this] { return m_token; });
    m_store = std::make_unique<KeyValueStore>();
    QVERIFY(m_store->open(m_dir.path()));
    m_refreshes = 0;
    m_notices.clear();
    // Stands in for the list download: it counts the call and returns no list. Since it sends no
    // HTTP request, a refresh does not disturb m_f.last() or the backend's request count.
    auto fetch = [this](QString) -> QCoro::Task<std::optional<TakedownList>> {
        ++m_refreshes;
        co_return std::nullopt;
    };
    m_takedowns = std::make_unique<TakedownService>(fetch, m_store.get(), [] { return true; });
}

// Goes from user to used: the service holds a raw pointer to the store, and the API one to the
// fixture's client, so both are released before the fixture stops. The store stays until the next
// init() replaces it.
void TestModerationControllers::cleanup()
{
    m_takedowns.reset();
    m_api.reset();
    m_f.stop();
}

ModerationServices TestModerationControllers::services()
{
    ModerationServices s;
    s.api = m_api.get();
    s.takedowns = m_takedowns.get();
    // Joins the key and the refresh count into one string, so a single comparison checks both the
    // text and its order. "takedown.done@1" means one fetch had already run when the notice came;
    // "@0" would mean the notice came first.
    s.notice = [this](const QString &key) { m_notices.append(key + u'@' + QString::number(m_refreshes)); };
    return s;
}

void TestModerationControllers::takedownDialog_data()
{
    QTest::addColumn<int>("status"); // 0: success
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sentReason");
    QTest::addColumn<QString>("errorKey");
    QTest::newRow("success") << 0 << u"  spam  "_s << u"spam"_s << u""_s;
    // A reason is optional: three spaces are trimmed to nothing and the request still goes out and
    // succeeds.
    QTest::newRow("spaces only sent empty") << 0 << u"   "_s << u""_s << u""_s;
    QTest::newRow("over 200 cut to 200") << 0 << QString(250, u'r') << QString(200, u'r') << u""_s;
    QTest::newRow("401") << 401 << u"why"_s << u"why"_s << u"devMode.langTag.unauthorized"_s;
    QTest::newRow("500") << 500 << u"why"_s << u"why"_s << u"takedown.failed"_s;
}

void TestModerationControllers::takedownDialog()
{
    QFETCH(int, status);
    QFETCH(QString, typed);
    QFETCH(QString, sentReason);
    QFETCH(QString, errorKey);
    if (status == 0)
        m_f.backend->on("POST", root + "/takedowns", guarded(Reply::envelope()));
    else if (status == 401)
        m_token.clear(), m_f.backend->on("POST", root + "/takedowns", guarded(Reply::envelope()));
    else
        m_f.backend->on("POST", root + "/takedowns", Reply::error(status, status, u"boom"_s));
    TakedownDialogController dialog(services(), TakedownKind::Episode, u"s1"_s, u"g1"_s, u"Ep"_s);
    QCOMPARE(dialog.titleKey(), u"takedown.episodeTitle"_s);
    dialog.setReason(typed);
    // The limit applies in the setter, before anything is sent: 250 typed characters are already
    // 200 here.
    QVERIFY(dialog.reason().size() <= 200);
    QSignalSpy succeeded(&dialog, &TakedownDialogController::succeeded);
    const bool ok = waitTask(dialog.submitTask());
    QCOMPARE(ok, status == 0);
    QCOMPARE(succeeded.size(), status == 0 ? 1 : 0);
    QCOMPARE(dialog.errorKey(), errorKey);
    // After a failure the flag must be down again, or the dialog could not be submitted a second
    // time.
    QCOMPARE(dialog.submitting(), status == 0); // a success closes the dialog as it is
    // Holds for the failing rows as well, because the fake backend records a request even when it
    // answers with an error.
    const QJsonObject body = m_f.last().json();
    QCOMPARE(body.value(u"reason"_s).toString(), sentReason);
    QCOMPARE(body.value(u"kind"_s).toString(), u"episode"_s);
    QCOMPARE(body.value(u"rss_guid"_s).toString(), u"g1"_s);
    QCOMPARE(body.value(u"title"_s).toString(), u"Ep"_s);
    // A failure keeps what was typed, for another try.
    if (status != 0)
        QCOMPARE(dialog.reason(), typed);
    // The dialog's own result never shows a notice; that is the action's part.
    QVERIFY(m_notices.isEmpty());
}

void TestModerationControllers::takedownShowsDoneAfterRefresh()
{
    TakedownActions actions(services());
    // Sends nothing to the backend: tookDown() covers what follows a successful dialog, the
    // refresh and then the notice.
    waitTask(actions.tookDown());
    // "Taken down" only once the list was refreshed.
    QCOMPARE(m_notices, QStringList { u"takedown.done@1"_s });
}

void TestModerationControllers::restoreReportsAndRemovesTheRow()
{
    m_f.backend->on("DELETE", root + "/takedowns", guarded(Reply::envelope()));
    TakedownActions actions(services());
    QSignalSpy restored(&actions, &TakedownActions::restored);
    // A show has no guid of its own, so the empty string is passed and the show id identifies the
    // entry.
    QVERIFY(waitTask(actions.restore(TakedownKind::Show, u"s1"_s, u""_s)));
    QCOMPARE(m_f.last().method, std::string("DELETE"));
    QCOMPARE(m_f.last().json().value(u"show_id"_s).toString(), u"s1"_s);
    QCOMPARE(m_notices, QStringList { u"takedown.restored@1"_s });
    QCOMPARE(restored.size(), 1);
    // 401: the token text as a notice, and no success.
    m_token = u"wrong"_s;
    m_notices.clear();
    QVERIFY(!waitTask(actions.restore(TakedownKind::Show, u"s1"_s, u""_s)));
    // The count is still 1 from the first restore, which shows that a refused restore does not
    // refresh the list. A refresh would have made it "@2".
    QCOMPARE(m_notices, QStringList { u"devMode.langTag.unauthorized@1"_s });
}

void TestModerationControllers::managementPage()
{
    // The unknown kind sits in the middle on purpose. Dropping it turns positions 0, 1, 3 into
    // rows 0, 1, 2, so the guid g3 ends up at index 2.
    QJsonArray items { item(u"show"_s, u"s1"_s, u""_s, u"Show one"_s), item(u"episode"_s, u"s2"_s, u"g2"_s),
        item(u"strange"_s, u"s3"_s, u""_s), item(u"episode"_s, u"s2"_s, u"g3"_s, u"Third"_s) };
    m_f.backend->on(
        "GET", root + "/takedowns", guarded(Reply::envelope(QJsonObject { { u"items"_s, items } })));
    m_f.backend->on("DELETE", root + "/takedowns", guarded(Reply::envelope()));
    TakedownManagementController page(services());
    // The state before the first load has run, so the page has something to show from its
    // creation.
    QCOMPARE(page.body(), u"loading"_s);
    waitTask(page.loadTask());
    QCOMPARE(page.body(), u"list"_s);
    const QVariantList rows = page.items();
    QCOMPARE(rows.size(), 3); // the unknown kind is dropped, the order kept
    // The key joins kind, show id and guid with dashes; a show's empty guid leaves the trailing
    // dash.
    QCOMPARE(rows[0].toMap().value(u"key"_s).toString(), u"takedown-show-s1-"_s);
    QCOMPARE(rows[0].toMap().value(u"showTitle"_s).toString(), u""_s); // only episodes name their show
    QCOMPARE(rows[1].toMap().value(u"title"_s).toString(), u"g2"_s); // no title: the guid
    QCOMPARE(rows[1].toMap().value(u"showTitle"_s).toString(), u"The Show"_s);
    QVERIFY(rows[1].toMap().contains(u"createdAt"_s));
    // Restoring asks nothing and removes exactly that row, without a reload.
    const int requests = int(m_f.backend->requests().size());
    QVERIFY(waitTask(page.restoreTask(1)));
    // Row 1 was s2/g2. With it gone, s2/g3 moves from index 2 to index 1, which the next check
    // relies on.
    QCOMPARE(page.items().size(), 2);
    QCOMPARE(page.items()[1].toMap().value(u"rssGuid"_s).toString(), u"g3"_s);
    // The one extra request is the DELETE; a reload would have added a GET and made it two.
    QCOMPARE(int(m_f.backend->requests().size()), requests + 1);
    // Opening: shows by id, episodes by guid and show.
    QStringList opened;
    ModerationServices s = services();
    s.openShow = [&opened](const QString &id) { opened << u"show:"_s + id; };
    s.openEpisode
        = [&opened](const QString &g, const QString &id) { opened << u"episode:"_s + id + u'/' + g; };
    // A new page loads the full reply again, as the fake backend does not act on the DELETE. That
    // is why index 2 is g3 here and three entries are expected below.
    TakedownManagementController second(s);
    waitTask(second.loadTask());
    second.open(0);
    second.open(2);
    // Past the last of three rows: the call is ignored and neither callback runs.
    second.open(9);
    QCOMPARE(opened, (QStringList { u"show:s1"_s, u"episode:s2/g3"_s }));
    // 401 on load: the token text in place of the list; the list already had stays in memory.
    m_token.clear();
    waitTask(second.loadTask());
    QCOMPARE(second.body(), u"message"_s);
    QCOMPARE(second.messageKey(), u"devMode.langTag.unauthorized"_s);
    QCOMPARE(second.entries().size(), 3);
    // Empty list: the empty message; another failure: the pull-to-retry text.
    m_token = QString::fromStdString(token);
    m_f.backend->on(
        "GET", root + "/takedowns", Reply::envelope(QJsonObject { { u"items"_s, QJsonArray() } }));
    TakedownManagementController empty(services());
    waitTask(empty.loadTask());
    QCOMPARE(empty.body(), u"message"_s);
    QCOMPARE(empty.messageKey(), u"takedown.manage.empty"_s);
    // Registering the same route again replaces its answer, so the page that just showed the empty
    // text now meets a failure.
    m_f.backend->on("GET", root + "/takedowns", Reply::error(503, 503, u"down"_s));
    waitTask(empty.loadTask());
    QCOMPARE(empty.messageKey(), u"takedown.manage.loadFailed"_s);
}

void TestModerationControllers::errorKeys_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("dai");
    QTest::addColumn<QString>("lang");
    QTest::newRow("401") << 401 << u"devMode.langTag.unauthorized"_s << u"devMode.langTag.unauthorized"_s;
    // The one status where the two dialogs differ: the language dialog calls the input invalid,
    // while the other reports a general failure.
    QTest::newRow("400") << 400 << u"devMode.langTag.failed"_s << u"devMode.langTag.invalid"_s;
    QTest::newRow("500") << 500 << u"devMode.langTag.failed"_s << u"devMode.langTag.failed"_s;
}

// A save that fails keeps the dialog, the choice and the typed values.
void TestModerationControllers::errorKeys()
{
    QFETCH(int, status);
    QFETCH(QString, dai);
    QFETCH(QString, lang);
    // Both loads answer without a token check, so the dialogs reach their loaded state and the PUT
    // is the step that fails.
    m_f.backend->on(
        "GET", root + "/shows/s1/dai", Reply::envelope(QJsonObject { { u"override"_s, u"no"_s } }));
    m_f.backend->on(
        "GET", root + "/shows/s1/lang", Reply::envelope(QJsonObject { { u"lang_target"_s, u"en"_s } }));
    m_f.backend->on("PUT", root + "/shows/s1/dai", Reply::error(status, status, u"x"_s));
    m_f.backend->on("PUT", root + "/shows/s1/lang", Reply::error(status, status, u"x"_s));
    ShowDaiTagDialogController d(services(), u"s1"_s);
    waitTask(d.loadTask());
    d.setSelected(u"yes"_s);
    QVERIFY(!waitTask(d.saveTask()));
    QCOMPARE(d.saveErrorKey(), dai);
    QCOMPARE(d.selected(), u"yes"_s);
    // The loaded state survives the failed save, so Save can be pressed again without another
    // load.
    QVERIFY(d.canSave());
    ShowLangTagDialogController l(services(), u"s1"_s);
    waitTask(l.loadTask());
    l.setLangFrom(u"zh"_s);
    QVERIFY(!waitTask(l.saveTask()));
    QCOMPARE(l.saveErrorKey(), lang);
    QCOMPARE(l.langFrom(), u"zh"_s);
    // This value came from the load and was not edited; the failed save must leave it alone too.
    QCOMPARE(l.langTarget(), u"en"_s);
}

void TestModerationControllers::daiDialog()
{
    // The slash in "s/1" has to arrive as %2F. Sent raw, it would split the id into two segments
    // and miss this route.
    m_f.backend->on("GET", root + "/shows/s%2F1/dai",
        guarded(Reply::envelope(
            QJsonObject { { u"title"_s, u"Show"_s }, { u"yes_users"_s, 4 }, { u"no_users"_s, 2 },
                { u"auto_state"_s, u"no"_s }, { u"yes_threshold"_s, 5 }, { u"no_threshold"_s, 3 } })));
    m_f.backend->on("PUT", root + "/shows/s%2F1/dai", guarded(Reply::envelope()));
    ShowDaiTagDialogController d(services(), u"s/1"_s); // the id stays one path segment
    QVERIFY(d.loading());
    QVERIFY(!d.canSave());
    waitTask(d.loadTask());
    QVERIFY(d.loaded());
    QCOMPARE(d.selected(), u""_s); // no override: Auto
    const QVariantMap votes = d.votes();
    QCOMPARE(votes.value(u"yes"_s).toInt(), 4);
    QCOMPARE(votes.value(u"noThreshold"_s).toInt(), 3);
    // Built from the reply's auto_state, here "no", and not from the override, which this reply
    // leaves out.
    QCOMPARE(votes.value(u"stateKey"_s).toString(), u"devMode.daiTag.no"_s);
    // A value outside the known choices leaves the selection as it was, so it cannot reach the PUT
    // body.
    d.setSelected(u"maybe"_s); // not a choice
    QCOMPARE(d.selected(), u""_s);
    QSignalSpy saved(&d, &ShowDaiTagDialogController::saved);
    QVERIFY(waitTask(d.saveTask()));
    QCOMPARE(saved.size(), 1);
    QCOMPARE(m_f.last().json().value(u"override"_s), QJsonValue(u""_s)); // Auto sends ""
    // 401 on load: only the error and Retry; Save stays off until a load succeeds.
    m_token.clear();
    ShowDaiTagDialogController denied(services(), u"s/1"_s);
    waitTask(denied.loadTask());
    QCOMPARE(denied.loadErrorKey(), u"devMode.langTag.unauthorized"_s);
    QVERIFY(!denied.canSave());
    // Saving before a successful load is refused by the task itself, not just by the disabled
    // button.
    QVERIFY(!waitTask(denied.saveTask()));
    m_token = QString::fromStdString(token);
    // The same controller recovers once the token is right, without being created again.
    waitTask(denied.loadTask());
    QVERIFY(denied.canSave());
}

void TestModerationControllers::langDialog()
{
    m_f.backend->on("GET", root + "/shows/s1/lang",
        guarded(Reply::envelope(QJsonObject { { u"title"_s, u"Show"_s }, { u"lang_target"_s, u"en"_s } })));
    m_f.backend->on("PUT", root + "/shows/s1/lang", guarded(Reply::envelope()));
    ShowLangTagDialogController l(services(), u"s1"_s);
    waitTask(l.loadTask());
    QCOMPARE(l.rssLanguage(), u"\u2014"_s); // the feed declares none
    QCOMPARE(l.langTarget(), u"en"_s);
    l.setLangTarget(u" en-GB "_s);
    QVERIFY(waitTask(l.saveTask()));
    // Sent as typed, not trimmed.
    QCOMPARE(m_f.last().json().value(u"lang_target"_s).toString(), u" en-GB "_s);
    // The source language was not touched, and it is sent as an empty string.
    QCOMPARE(m_f.last().json().value(u"lang_from"_s).toString(), u""_s);
}

void TestModerationControllers::tokenMissingWarning()
{
    ModerationServices s = services();
    // services() leaves the debugTokenMissing callback unset, and an unset callback counts as "not
    // missing".
    QVERIFY(!ShowLangTagDialogController(s, u"s1"_s).tokenMissing());
    s.debugTokenMissing = [] { return true; };
    QVERIFY(ShowLangTagDialogController(s, u"s1"_s).tokenMissing());
}

// Runs without a GUI application, as the controllers need an event loop but no window.
QTEST_GUILESS_MAIN(TestModerationControllers)
#include "tst_moderation_controllers.moc"
