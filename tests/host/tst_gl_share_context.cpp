// MERLOWAVE_TEST_NEEDS_X11
#include "gl_share_context.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>

// One process, one share context: the cases run in order on the same application.
class TestGlShareContext : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nothingIsSharedBeforeInstall();
    void laterIsMadeOnlyWhenAskedAndInstalledOnTheLoop();
    void windowShownAfterInstallSharesIt();
    void laterInstallKeepsTheFirst();
};

void TestGlShareContext::nothingIsSharedBeforeInstall()
{
    // Made on its own thread: the application has neither the attribute nor a context yet.
    GlShareContext share;
    QVERIFY(!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    QVERIFY(!QOpenGLContext::globalShareContext());
    // Never installed: it goes with its owner and leaves nothing behind.
}

void TestGlShareContext::laterIsMadeOnlyWhenAskedAndInstalledOnTheLoop()
{
    // For a window drawn in software: nothing (not even the platform's GL) until asked.
    GlShareContext later(GlShareContext::Start::Later);
    QVERIFY(later.isLater());
    QTest::qWait(50);
    QVERIFY(!QOpenGLContext::globalShareContext());
    later.makeInBackground();
    later.makeInBackground(); // once is enough
    // Made on its own thread, installed by this thread's event loop.
    QTRY_VERIFY_WITH_TIMEOUT(QOpenGLContext::globalShareContext(), 20000);
    QCOMPARE(QOpenGLContext::globalShareContext()->thread(), QThread::currentThread());
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    // Installed: it stays for the application's life (the window case below shares it).
}

void TestGlShareContext::windowShownAfterInstallSharesIt()
{
    // As the host: the window exists before the install, and shows after it.
    GlShareContext share;
    QQuickWindow window;
    window.resize(200, 200);
    share.install();
    QOpenGLContext *global = QOpenGLContext::globalShareContext();
    QVERIFY(global);
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    QCOMPARE(global->thread(), QThread::currentThread());

    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.show();
    QVERIFY(swapped.wait(20000));
    if (window.rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL)
        QSKIP("the scene graph does not draw with OpenGL here");
    auto *drawing = static_cast<QOpenGLContext *>(
        window.rendererInterface()->getResource(&window, QSGRendererInterface::OpenGLContextResource));
    QVERIFY(drawing);
    QVERIFY(QOpenGLContext::areSharing(drawing, global));
}

void TestGlShareContext::laterInstallKeepsTheFirst()
{
    // The context installed above stays for the application's life.
    QOpenGLContext *first = QOpenGLContext::globalShareContext();
    QVERIFY(first);
    GlShareContext again;
    again.install();
    QCOMPARE(QOpenGLContext::globalShareContext(), first);
}

QTEST_MAIN(TestGlShareContext)
#include "tst_gl_share_context.moc"
