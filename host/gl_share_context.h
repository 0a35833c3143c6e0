#pragma once

#include <memory>

class QObject;
class QOpenGLContext;
class QThread;

// The OpenGL context the web engine and the scene graph share (what Qt::AA_ShareOpenGLContexts
// makes). Set before the application, that attribute makes it inside QGuiApplication's
// constructor, on the one thread everything else waits for. This makes it on a thread of its
// own instead, while the host starts, and installs it (with the attribute) before the first
// window shows, which is when the scene graph makes its context. The platform's GL setup
// (driver loading) still happens on the calling thread, in the constructor: it is not safe to
// run from two threads, and the window needs it anyway.
//
// A window the scene graph draws in software makes no GL context, so there the share context
// is only for the web engine, which loads with the first web page: `Later` makes nothing until
// makeInBackground(), which the host calls once the first pages are up. Loading the GL driver
// (a software rasterizer with a compiler behind it, over 100 MB) would otherwise hold the
// dynamic loader's lock through the first frames.
class GlShareContext {
public:
    enum class Start { Now, Later };

    // Right after the QGuiApplication exists.
    explicit GlShareContext(Start start = Start::Now);
    // Later when the scene graph will draw in software (the renderer chosen already), else Now.
    static Start startForSceneGraph();
    // Before the QGuiApplication goes; an installed context lives until the application goes.
    ~GlShareContext();
    GlShareContext(const GlShareContext &) = delete;
    GlShareContext &operator=(const GlShareContext &) = delete;

    // Before the first window shows: waits for the context and installs it. Once is enough.
    void install();

    bool isLater() const { return m_later; }
    // install() ran: the context is the global share context, or there was none to make.
    bool isDone() const { return m_installed; }
    // For `Later`: sets up the platform's GL here, makes the context on its own thread and
    // installs it on this thread's event loop when made. Once is enough.
    void makeInBackground();

private:
    void startMaker();

    bool m_later = false;
    std::unique_ptr<QObject> m_receiver; // the queued install goes with it
    QThread *m_maker = nullptr;
    QOpenGLContext *m_context = nullptr;
    bool m_installed = false;
};
