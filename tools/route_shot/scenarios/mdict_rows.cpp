// --mdict STATE [--mdict-data DIR]: the MDict rows of the dictionary settings page (push
// /settings/local-dict with it). STATE: "rows" (two imported dictionaries from DIR, the shared
// test data's mdict folder, one selected as an Oxford-style dictionary: its language row shows),
// "progress" (a link download waiting for its first byte), "dialog" (the link dialog offering an
// interrupted download), "invalid" (the dialog refusing an http link), "aside" (a catalog entry
// that does not read: its folder set aside at the start, the notice when the rows appear) or
// "menu" (the import row's menu open).

#include "app/app_paths.h"
#include "app/service_locator.h"
#include "scenario.h"
#include "services/dict/mdict_service.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QTcpServer>

using namespace Qt::StringLiterals;

namespace {

QQuickItem *findShown(QQuickItem *item, const QString &name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findShown(child, name))
            return found;
    return nullptr;
}

class MdictRowsScenario : public RouteShot::Scenario {
public:
    MdictRowsScenario()
        : Scenario(u"mdict"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"mdict"_s,
                     u"the dictionary settings' MDict rows: rows, progress, dialog, invalid, aside or menu"_s,
                     u"state"_s },
            { u"mdict-data"_s, u"the folder of the test dictionaries (testdata/mdict)"_s, u"dir"_s } };
    }

    void seed(RouteShot::Run &run) override
    {
        const QString state = run.value(u"mdict"_s);
        if (state == u"aside") {
            const QDir root(FileMdictStore::folderIn(AppPaths::support()));
            QDir().mkpath(root.filePath(u"1700000000000000-1"_s));
            QFile catalog(root.filePath(u"catalog.json"_s));
            if (catalog.open(QIODevice::WriteOnly))
                catalog.write(R"([{"id":"old","directory":"1700000000000000-1","name":"Oxford Test",)"
                              R"("mdx":"Oxford%20Test.mdx","files":["Oxford%20Test.mdx"],"sizeBytes":1}])");
            return;
        }
        if (state != u"dialog" && state != u"invalid")
            return;
        // An interrupted download, as a quit in the middle leaves it.
        const QDir download(FileMdictStore::folderIn(AppPaths::support()) + u"/download"_s);
        QDir().mkpath(download.path());
        QFile meta(download.filePath(u"meta.json"_s));
        if (meta.open(QIODevice::WriteOnly))
            meta.write(
                R"({"url":"https://dict.example.org/files/oxford-plants.zip","total":4200000,"etag":null})");
    }

    void show(RouteShot::Run &run) override
    {
        const QString state = run.value(u"mdict"_s);
        auto *mdict = ServiceLocator::instance().find<MdictService>();
        if (!mdict) {
            qWarning("mdict: no service");
            return;
        }
        const QDir data(run.value(u"mdict-data"_s));
        const auto never = [](MdictBundle) -> QCoro::Task<bool> { co_return false; };
        if (state == u"rows") {
            mdict->importFiles(
                { { data.filePath(u"knifer/NameOfPlants.mdx"_s), u"NameOfPlants.mdx"_s } }, never);
            RouteShot::waitFor([mdict] { return !mdict->importing(); }, 20'000);
            mdict->importFiles({ { data.filePath(u"whistooy/utf8-2.0.mdx"_s), u"utf8-2.0.mdx"_s },
                                   { data.filePath(u"whistooy/utf8-2.0.mdd"_s), u"utf8-2.0.mdd"_s } },
                never);
            RouteShot::waitFor([mdict] { return !mdict->importing(); }, 20'000);
            if (mdict->bundles().isEmpty()) {
                qWarning("mdict: nothing imported from %s", qPrintable(data.path()));
                return;
            }
            // Shown as an Oxford-style dictionary would be, so its language row is there.
            FileMdictStore store(FileMdictStore::folderIn(AppPaths::support()));
            QList<MdictBundle> bundles = mdict->bundles();
            bundles.last().oxford = true;
            store.save(bundles);
            mdict->reload();
            mdict->select(mdict->bundles().last());
        } else if (state == u"progress") {
            // A loopback port that takes the connection and never answers.
            auto server = std::make_shared<QTcpServer>();
            server->listen(QHostAddress::LocalHost);
            run.keep(server);
            mdict->importZipUrl(QUrl(u"https://127.0.0.1:%1/dictionary.zip"_s.arg(server->serverPort())));
        } else if (state == u"aside") {
            // The notice is the rows' own, shown as they appear.
        } else if (state == u"menu") {
            if (QQuickItem *tile = findShown(run.view->contentItem(), u"mdict-import"_s))
                QMetaObject::invokeMethod(tile, "tapped");
            else
                qWarning("mdict: no import row (push /settings/local-dict)");
        } else {
            QQuickItem *rows = findShown(run.view->contentItem(), u"mdict-rows"_s);
            if (!rows) {
                qWarning("mdict: no rows (push /settings/local-dict)");
                return;
            }
            QMetaObject::invokeMethod(rows, "openLinkDialog");
            RouteShot::waitFor(
                [&run] { return findShown(run.view->contentItem(), u"mdict-url-field"_s); }, 5'000);
            if (state == u"invalid") {
                if (QQuickItem *field = findShown(run.view->contentItem(), u"mdict-url-field"_s))
                    field->setProperty("text", u"http://dict.example.org/files/oxford-plants.zip"_s);
                if (QQuickItem *body = findShown(run.view->contentItem(), u"mdict-url-dialog"_s))
                    QMetaObject::invokeMethod(body, "submit");
            }
        }
        RouteShot::settle(700);
    }
};

const RouteShot::Registrar<MdictRowsScenario> registrar;

} // namespace
