#include "app/merlowave_app.h"
#include "app/service_locator.h"

#include <QDir>
#include <QMetaMethod>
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
        const QDir dir(QStringLiteral(MERLOWAVE_SOURCE_DIR "/src/app/screens"));
        const QStringList headers = dir.entryList({ u"*_screens.h"_s }, QDir::Files);
        QVERIFY(headers.size() >= 11);
        for (const QString &header : headers)
            QTest::newRow(qPrintable(header)) << classNameOf(header);
    }
    void everyScreensFileIsTheSingletonOfItsName()
    {
        QFETCH(QString, name);
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Merlowave\nQtObject { readonly property QtObject screens: "
                + name.toUtf8() + " }",
            QUrl(u"qrc:/tests/ScreensIdiom.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *screens = object->property("screens").value<QObject *>();
        QVERIFY(screens);
        QCOMPARE(QString::fromLatin1(screens->metaObject()->className()), name);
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
