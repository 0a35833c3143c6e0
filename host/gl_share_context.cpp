#include "gl_share_context.h"

#include "services/logger/log.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSurfaceFormat>
#include <QThread>

// Exported by Qt GUI: what AA_ShareOpenGLContexts itself uses; there is no public setter.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

QOpenGLContext *makeContext()
{
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (context->create())
        return context;
    delete context;
    return nullptr;
}

QOpenGLContext *installed = nullptr;

// A post routine, as Qt's own share context: the web engine's (added later, so run earlier)
// is done with it by then, and the platform that made it is still there.
void dropInstalled()
{
    if (QOpenGLContext::globalShareContext() == installed)
        qt_gl_set_global_share_context(nullptr);
    delete installed;
    installed = nullptr;
}

} // namespace

GlShareContext::GlShareContext(Start start)
    : m_later(start == Start::Later)
{
    if (!m_later)
        startMaker();
}

GlShareContext::Start GlShareContext::startForSceneGraph()
{
    // The software adaptation is a backend name (set by the renderer choice or
    // QT_QUICK_BACKEND); graphicsApi() names only the hardware interface it would use.
    const bool software = QQuickWindow::sceneGraphBackend() == u"software"
        || QQuickWindow::graphicsApi() == QSGRendererInterface::Software;
    return software ? Start::Later : Start::Now;
}

void GlShareContext::startMaker()
{
    // Asked here, on the application's thread: the first question also sets up the platform's
    // GL integration, which the window later reads from this thread too.
    if (QOpenGLContext::globalShareContext() || !QOpenGLContext::supportsThreadedOpenGL())
        return; // made already, or made by install() on this thread
    QThread *home = QThread::currentThread();
    QObject *receiver = m_receiver.get();
    m_maker = QThread::create([this, home, receiver] {
        m_context = makeContext();
        if (m_context)
            m_context->moveToThread(home);
        if (receiver)
            QMetaObject::invokeMethod(
                receiver, [this] { install(); }, Qt::QueuedConnection);
    });
    m_maker->start();
}

void GlShareContext::makeInBackground()
{
    if (m_installed || m_maker || m_receiver)
        return;
    m_receiver = std::make_unique<QObject>();
    startMaker();
    if (!m_maker)
        install(); // nothing to wait for
}

GlShareContext::~GlShareContext()
{
    if (m_maker) {
        m_maker->wait();
        delete m_maker;
    }
    m_receiver.reset(); // an install still queued is dropped with it
    if (!m_installed)
        delete m_context;
}

void GlShareContext::install()
{
    if (m_installed || QOpenGLContext::globalShareContext())
        return;
    if (m_maker) {
        m_maker->wait(); // m_context is written by the maker thread, read after it ends
        delete m_maker;
        m_maker = nullptr;
    } else {
        m_context = makeContext();
    }
    m_installed = true;
    if (!m_context) {
        Log::warning(QStringLiteral("[Host] no OpenGL context to share; web pages may not draw"));
        return;
    }
    installed = m_context;
    qt_gl_set_global_share_context(installed);
    qAddPostRoutine(dropInstalled);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
