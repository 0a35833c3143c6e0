#pragma once

#include <QString>

#include <functional>

// Which scene graph renderer draws the windows. Without a GPU, OpenGL runs in Mesa's software
// rasterizer, which draws the whole window for every frame (about 20 ms of CPU each at
// 1280x800): the scene graph's own software renderer draws only what changed, and no shaders
// need compiling before the first frame. With a GPU nothing changes.
namespace RenderChoice {

enum class Renderer { Default, Software };

// QT_QUICK_BACKEND or QSG_RHI_BACKEND set: the user chose, Qt follows that. MERLOWAVE_RENDERER
// "gl" or "software" forces a side. Otherwise software when no GPU render node can be opened.
Renderer choose(const std::function<QString(const char *)> &env, bool gpuRenderNode);

// True when `driDir` holds a render node (renderD*) this user may read and write.
bool hasGpuRenderNode(const QString &driDir = QStringLiteral("/dev/dri"));

// Before the first window is made: applies choose() for this process and machine.
Renderer applyForThisMachine();

} // namespace RenderChoice
