/*
 * Decides between Qt's usual renderer and its software one, from environment variables first and
 * the GPU check second. choose() sees only what it is handed, so it can run without touching the
 * machine, while applyForThisMachine() feeds it the real environment and device folder.
 */
#include "app/render_choice.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace RenderChoice {

Renderer choose(const std::function<QString(const char *)> &env, bool gpuRenderNode)
{
    if (!env("QT_QUICK_BACKEND").isEmpty() || !env("QSG_RHI_BACKEND").isEmpty())
        return Renderer::Default;
    // Trimmed and lower-cased, so " GL " counts as "gl"; a word other than the two below falls
    // through to the GPU check.
    const QString forced = env("MERLOWAVE_RENDERER").trimmed().toLower();
    if (forced == u"gl")
        return Renderer::Default;
    if (forced == u"software")
        return Renderer::Software;
    return gpuRenderNode ? Renderer::Default : Renderer::Software;
}

bool hasGpuRenderNode(const QString &driDir)
{
    const QDir dir(driDir);
    // QDir::System is needed because render nodes are device files, which QDir::Files alone leaves
    // out. A missing folder lists nothing and so gives false.
    for (const QFileInfo &node :
        dir.entryInfoList({ QStringLiteral("renderD*") }, QDir::System | QDir::Files)) {
        if (node.isReadable() && node.isWritable())
            return true;
    }
    return false;
}

Renderer applyForThisMachine()
{
    const Renderer renderer
        = choose([](const char *name) { return qEnvironmentVariable(name); }, hasGpuRenderNode());
    if (renderer == Renderer::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return renderer;
}

} // namespace RenderChoice
