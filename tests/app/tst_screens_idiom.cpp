#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "features/library/library_screens.h"
#include "features/search/search_screens.h"
#include "features/show_detail/show_screens.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// "show_screens.h" -> "ShowScreens".
QString classNameOf(const QString &header)
{
    QString name;
    for (const QString &word : header.chopped(2).split(u'_'))
        name += word.left(1).toUpper() + word.mid(1);
    return name;
}

// Every Screens file below src/, by path.
QStringList screensFiles(const QString &suffix)
{
    QStringList files;
    QDirIterator it(QStringLiteral(MERLOWAVE_SOURCE_DIR "/src"), { u"*_screens"_s + suffix }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

QString textOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A QML object reading `name` in a fresh engine: what that engine's singleton is.
QObject *singletonIn(QQmlEngine &engine, const QString &name, std::unique_ptr<QObject> &holder)
{
    engine.addImportPath(u"qrc:/"_s);
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport Merlowave\nQtObject { readonly property QtObject screens: "
            + name.toUtf8() + " }",
        QUrl(u"qrc:/tests/ScreensIdiom.qml"_s));
    holder.reset(component.create());
    if (!holder)
        qWarning() << component.errorString();
    return holder ? holder->property("screens").value<QObject *>() : nullptr;
}
} // namespace

// How a page gets its controller: from its area's Screens singleton, whose QML name is its C++
// class name, never from the app object.
class TestScreensIdiom : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ServiceLocator::instance().resetForTests(); }
    void cleanup() { ServiceLocator::instance().resetForTests(); }

    void everyScreensFileIsTheSingletonOfItsName_data()
    {
        QTest::addColumn<QString>("name");
        int singletons = 0;
        for (const QString &path : screensFiles(u".h"_s)) {
            if (!textOf(path).contains(u"QML_SINGLETON"_s))
                continue;
            const QString header = QFileInfo(path).fileName();
            QTest::newRow(qPrintable(header)) << classNameOf(header);
            ++singletons;
        }
        QVERIFY(singletons >= 11);
    }
    void everyScreensFileIsTheSingletonOfItsName()
    {
        QFETCH(QString, name);
        QQmlEngine engine;
        std::unique_ptr<QObject> object;
        QObject *screens = singletonIn(engine, name, object);
        QVERIFY(screens);
        QCOMPARE(QString::fromLatin1(screens->metaObject()->className()), name);
    }

    // Every engine gets the one instance the graph built and installed; before one is installed an
    // engine gets one over no services.
    void theEngineGetsTheScreensTheGraphBuilt()
    {
        auto built = std::make_unique<ShowScreens>(ShowScreens::Inputs {});
        ShowScreens::install(built.get());
        for (int i = 0; i < 2; ++i) {
            QQmlEngine engine;
            std::unique_ptr<QObject> object;
            QCOMPARE(singletonIn(engine, u"ShowScreens"_s, object), built.get());
        }
        QVERIFY(built); // no engine took it over
        built.reset();
        QCOMPARE(ShowScreens::installed(), nullptr);
        QQmlEngine engine;
        std::unique_ptr<QObject> object;
        QObject *spare = singletonIn(engine, u"ShowScreens"_s, object);
        QVERIFY(qobject_cast<ShowScreens *>(spare));
    }

    // A Screens file that sits with its feature takes its services as inputs: it names neither
    // the locator nor the composition root.
    void screensBesideTheirFeatureLookNothingUp()
    {
        int outside = 0;
        for (const QString &path : screensFiles(u".cpp"_s) + screensFiles(u".h"_s)) {
            if (path.contains(u"/src/app/"_s))
                continue;
            ++outside;
            const QString text = textOf(path);
            QVERIFY2(!text.contains(u"ServiceLocator"_s), qPrintable(path));
            QVERIFY2(!text.contains(u"#include \"app/"_s), qPrintable(path));
        }
        QVERIFY(outside >= 2);
    }

    // A tab's state is held by the Screens instance that made it, not by the process: each
    // instance makes its own once and keeps handing it out, and it goes with its instance.
    void heldStateBelongsToItsScreens()
    {
        auto first = std::make_unique<LibraryScreens>(LibraryScreens::Inputs {});
        LibraryScreens second(LibraryScreens::Inputs {});
        QPointer<MineTimelineController> timeline = first->ensureTimeline();
        QVERIFY(timeline);
        QCOMPARE(first->ensureTimeline(), timeline.data());
        QCOMPARE(first->heldTimeline(), timeline.data());
        QVERIFY(second.ensureTimeline() != timeline.data());

        auto search = std::make_unique<SearchScreens>(SearchScreens::Inputs {});
        QPointer<PodcastSearchController> tab = search->controllerFor(2);
        QVERIFY(tab);
        QCOMPARE(search->controllerFor(2), tab.data());
        QVERIFY(search->controllerFor(3) != tab.data());
        search->releaseController(3);
        QVERIFY(search->hasController(2) && !search->hasController(3));

        first.reset();
        search.reset();
        QVERIFY(!timeline);
        QVERIFY(!tab);
    }

    void theAppObjectMakesNoControllers()
    {
        const QMetaObject &app = MerlowaveApp::staticMetaObject;
        for (int i = app.methodOffset(); i < app.methodCount(); ++i) {
            const QMetaMethod method = app.method(i);
            QVERIFY2(!method.name().startsWith("create"), method.methodSignature().constData());
        }
        for (int i = app.propertyOffset(); i < app.propertyCount(); ++i) {
            const QByteArray type = app.property(i).typeName();
            QVERIFY2(!type.contains("Screens") && !type.contains("Chrome") && !type.contains("Views"),
                app.property(i).name());
        }
    }
};

QTEST_MAIN(TestScreensIdiom)
#include "tst_screens_idiom.moc"
