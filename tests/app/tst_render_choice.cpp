// Which renderer the windows get: the user's Qt setting first, then the app's own, then the
// machine (a GPU render node or none).
#include "app/render_choice.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;
using RenderChoice::Renderer;

// Makes the enum known to Qt's metatype system, which carries it through the test table's renderer
// column and back out in QFETCH.
Q_DECLARE_METATYPE(Renderer)

class TestRenderChoice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choose_data()
    {
        QTest::addColumn<QString>("variables"); // NAME=value,...
        QTest::addColumn<bool>("gpu");
        QTest::addColumn<Renderer>("renderer");
        QTest::newRow("gpu") << QString() << true << Renderer::Default;
        QTest::newRow("no gpu") << QString() << false << Renderer::Software;
        // Default here means that the app does not force software rendering. It is the result even
        // without a GPU, because a backend the user named in Qt's own variables is left to Qt.
        QTest::newRow("no gpu, the user's Qt backend")
            << u"QT_QUICK_BACKEND=opengl"_s << false << Renderer::Default;
        QTest::newRow("no gpu, the user's RHI backend")
            << u"QSG_RHI_BACKEND=vulkan"_s << false << Renderer::Default;
        QTest::newRow("no gpu, forced gl") << u"MERLOWAVE_RENDERER=GL"_s << false << Renderer::Default;
        QTest::newRow("gpu, forced software")
            << u"MERLOWAVE_RENDERER=software"_s << true << Renderer::Software;
        // A value the app does not know is ignored, and the machine decides: with a GPU that gives
        // Default.
        QTest::newRow("gpu, unknown force") << u"MERLOWAVE_RENDERER=fast"_s << true << Renderer::Default;
        QTest::newRow("Qt's setting beats ours")
            << u"QT_QUICK_BACKEND=opengl,MERLOWAVE_RENDERER=software"_s << true << Renderer::Default;
    }
    void choose()
    {
        QFETCH(QString, variables);
        QFETCH(bool, gpu);
        QFETCH(Renderer, renderer);
        QMap<QString, QString> env;
        // "A=1,B=2" becomes two entries. SkipEmptyParts keeps an empty string from adding an entry
        // with an empty name, and the open-ended section keeps a value whole even if it contains
        // another equals sign. A comma cannot be part of a value.
        for (const QString &pair : variables.split(u',', Qt::SkipEmptyParts))
            env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        // The lookup is passed in as a function, so a row sets its variables without changing the
        // process's environment. A name missing from the map reads as an empty string.
        const auto read = [&env](const char *name) { return env.value(QString::fromLatin1(name)); };
        QCOMPARE(RenderChoice::choose(read, gpu), renderer);
    }

    void renderNodes()
    {
        QTemporaryDir dri;
        QVERIFY(dri.isValid());
        // An empty directory and one that does not exist both count as having no render node.
        QVERIFY(!RenderChoice::hasGpuRenderNode(dri.path()));
        QVERIFY(!RenderChoice::hasGpuRenderNode(dri.filePath(u"missing"_s)));
        // A display node alone does not render.
        QFile card(dri.filePath(u"card0"_s));
        QVERIFY(card.open(QIODevice::WriteOnly));
        card.close();
        QVERIFY(!RenderChoice::hasGpuRenderNode(dri.path()));
        // An ordinary file with the right name is enough, so the test needs no graphics hardware.
        // The steps build on one directory: card0 must be refused before this file is added, or
        // the later success could not be put down to it.
        QFile node(dri.filePath(u"renderD128"_s));
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        QVERIFY(RenderChoice::hasGpuRenderNode(dri.path()));
        // One this user may not open is no use.
        if (::geteuid() != 0) {
            // Leaves the owner read access only, so a node that cannot be written is refused too.
            // Root passes permission bits, which is why the check is skipped for it.
            QVERIFY(node.setPermissions(QFileDevice::ReadOwner));
            QVERIFY(!RenderChoice::hasGpuRenderNode(dri.path()));
        }
    }
};

QTEST_GUILESS_MAIN(TestRenderChoice)
#include "tst_render_choice.moc"
