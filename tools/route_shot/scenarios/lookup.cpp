// --lookup WORD: the dictionary card over the running app: the lookup session of the app's
// controller without the sign-in gate, shown as the app shows it (a popover at --anchor on wide
// windows, else the sheet). --native, --source, --offline-db and --mdx seed the dictionary
// settings before the app starts.

#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/service_locator.h"
#include "features/dictionary/dictionary_card_surface.h"
#include "features/dictionary/dictionary_controller.h"
#include "features/dictionary/dictionary_presenter.h"
#include "scenario.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/local_dict_service.h"
#include "services/dict/mdict/mdict_store.h"
#include "services/dict/mdict_service.h"
#include "services/language/language_settings_service.h"
#include "services/storage/key_value_store.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The app's offline file holds both tables; the public ECDICT sample has only `stardict`, and an
// enhanced lookup on it fails. The copy gets an empty `glimra` table, so it answers as the plain
// edition would.
void installOfflineDb(const QString &file, const QString &dictDir)
{
    QDir().mkpath(dictDir);
    const QString path = dictDir + u"/ecdict-v2.db"_s;
    QFile::remove(path);
    if (!QFile::copy(file, path)) {
        qWarning("offline-db: could not copy %s", qPrintable(file));
        return;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QString connection = u"route_shot_offline_db"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (!db.open()
            || !q.exec(u"CREATE TABLE IF NOT EXISTS glimra "
                       u"(word VARCHAR(64) COLLATE NOCASE NOT NULL, content TEXT)"_s))
            qWarning("offline-db: %s", qPrintable(db.lastError().text() + q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// The native language, the dictionary source and, when given, an offline database file and an
// MDict dictionary (.mdx with its .mdd siblings) to import.
void seedSettings(const QString &supportDir, const QString &nativeLanguage, const QString &source,
    const QString &offlineDb, const QString &mdx)
{
    KeyValueStore kv;
    kv.open(supportDir);
    if (!nativeLanguage.isEmpty())
        kv.setValue(QString::fromLatin1(LanguageSettingsService::nativeLangKey), nativeLanguage);
    if (!source.isEmpty())
        kv.setValue(u"dictionary.source.v3"_s, source);
    if (!offlineDb.isEmpty())
        installOfflineDb(offlineDb, supportDir + u"/dict"_s);
    if (!mdx.isEmpty()) {
        const QFileInfo info(mdx);
        const QString folder = FileMdictStore::folderIn(supportDir);
        QDir().mkpath(folder + u"/shot"_s);
        MdictBundle bundle { u"shot"_s, u"shot"_s, info.completeBaseName(), info.fileName(), {} };
        for (const QFileInfo &f :
            info.dir().entryInfoList({ info.completeBaseName() + u"*"_s }, QDir::Files)) {
            QFile::copy(f.absoluteFilePath(), folder + u"/shot/"_s + f.fileName());
            if (f.suffix().toLower() == u"mdd")
                bundle.files << f.fileName();
        }
        FileMdictStore store(folder);
        store.save({ bundle });
        kv.setValue(u"dictionary.mdict_id.v1"_s, bundle.id);
        kv.setValue(u"dictionary.source.v3"_s, u"mdict"_s);
    }
    kv.save();
}

bool showCard(QQuickView &view, const QString &word, std::optional<QPointF> anchor)
{
    auto &locator = ServiceLocator::instance();
    auto *controller = locator.find<DictionaryController>();
    if (!controller)
        return false;
    DictionaryCardSurface::CardServices services;
    services.settings = locator.find<DictionarySettingsService>();
    services.localDict = locator.find<LocalDictService>();
    services.mdictService = locator.find<MdictService>();
    services.glimraHost = AppConfig::resolved().dictHostUrl.toString();
    // The picture's presenter: the app's surface without its sign-in gate.
    auto *presenter = new DictionaryPresenter(
        controller, DictionaryCardSurface::forApp(controller, {}, services), controller);
    presenter->show(
        view.rootObject(), word, anchor ? QVariant(*anchor) : QVariant(), true, u"demo-episode"_s);
    return true;
}

// True once every web view in the window (an MDict page) finished loading.
bool pagesLoaded(QQuickView &view)
{
    const std::function<bool(QQuickItem *)> loaded = [&loaded](QQuickItem *item) {
        if (QByteArrayView(item->metaObject()->className()).contains("WebEngineView")
            && (item->property("loading").toBool() || item->property("loadProgress").toInt() < 100))
            return false;
        for (QQuickItem *child : item->childItems())
            if (!loaded(child))
                return false;
        return true;
    };
    return loaded(view.contentItem());
}

class LookupScenario : public RouteShot::Scenario {
public:
    LookupScenario()
        : Scenario(u"lookup"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return {
            { u"lookup"_s, u"open the dictionary card for a word"_s, u"word"_s },
            { u"anchor"_s, u"with --lookup: the tapped point X,Y (popover on wide windows)"_s, u"point"_s },
            { u"native"_s, u"native language: zh-Hans or ja"_s, u"lang"_s },
            { u"source"_s, u"dictionary source: ecdictOnline, ecdictOffline, llm, mdict"_s, u"name"_s },
            { u"offline-db"_s, u"installs this file as the offline dictionary"_s, u"file"_s },
            { u"mdx"_s, u"imports this MDict dictionary (with its .mdd files) and selects it"_s, u"file"_s },
        };
    }

    bool active(const RouteShot::Run &run) const override { return run.isSet(u"lookup"_s) || seeded(run); }

    void seed(RouteShot::Run &run) override
    {
        if (seeded(run))
            seedSettings(AppPaths::support(), run.value(u"native"_s), run.value(u"source"_s),
                run.value(u"offline-db"_s), run.value(u"mdx"_s));
    }

    void show(RouteShot::Run &run) override
    {
        if (!run.isSet(u"lookup"_s))
            return;
        std::optional<QPointF> anchor;
        if (run.isSet(u"anchor"_s)) {
            const QStringList xy = run.value(u"anchor"_s).split(u',');
            anchor = QPointF(xy.value(0).toDouble(), xy.value(1).toDouble());
        }
        QQuickView &view = *run.view;
        if (!showCard(view, run.value(u"lookup"_s), anchor))
            qWarning("lookup: no dictionary controller");
        RouteShot::settle(2500);
        // An MDict page loads in the web engine's own process, slower on a busy machine.
        RouteShot::waitFor([&] { return pagesLoaded(view); }, 20000);
        RouteShot::settle(800);
    }

private:
    static bool seeded(const RouteShot::Run &run)
    {
        return run.isSet(u"native"_s) || run.isSet(u"source"_s) || run.isSet(u"offline-db"_s)
            || run.isSet(u"mdx"_s);
    }
};

const RouteShot::Registrar<LookupScenario> registrar;

} // namespace
