#pragma once

class QOpenGLContext;
class QThread;

// The OpenGL context the web engine and the scene graph share (what Qt::AA_ShareOpenGLContexts
// makes). Set before the application, that attribute makes it inside QGuiApplication's
// constructor, on the one thread everything else waits for. This makes it on a thread of its
// own instead, while the host starts, and installs it (with the attribute) before the first
// window shows, which is when the scene graph makes its context. The platform's GL setup
// (driver loading) still happens on the calling thread, in the constructor: it is not safe to
// run from two threads, and the window needs it anyway.
class GlShareContext {
public:
    // Right after the QGuiApplication exists.
    GlShareContext();
    // Before the QGuiApplication goes; an installed context lives until the application goes.
    ~GlShareContext();
    GlShareContext(const GlShareContext &) = delete;
    GlShareContext &operator=(const GlShareContext &) = delete;

    // Before the first window shows: waits for the context and installs it. Once is enough.
    void install();

private:
    QThread *m_maker = nullptr;
    QOpenGLContext *m_context = nullptr;
    bool m_installed = false;
};
