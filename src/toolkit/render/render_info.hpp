// The render-information report: renderer choice, GPU backend variable and graphics adapters.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace veknative::toolkit {

// Environment variable that picks the renderer: "gl" forces OpenGL, "software" the raster window;
// unset, the machine's OpenGL decides.
inline constexpr const char* kRendererVariable = "VEK_UI_RENDERER";
// Qt's variable that picks the OpenGL implementation; reported under kGpuBackendKey.
inline constexpr const char* kGpuBackendVariable = "QT_OPENGL";
inline constexpr const char* kGpuBackendKey = "openglBackend";
inline constexpr const char* kToolkitName = "veknative-toolkit";
inline constexpr const char* kGpuRendererName = "OpenGL";
inline constexpr const char* kSoftwareRendererName = "software";
// When set, the window quits after drawing its first frame (start-up measurements).
inline constexpr const char* kExitAfterFirstFrameVariable = "VEK_UI_EXIT_AFTER_FIRST_FRAME";
// When set, the window quits after drawing its first frame that shows the program's main content
// (`Program::content_shown`), the other start-up measurement.
inline constexpr const char* kExitAfterContentFrameVariable = "VEK_UI_EXIT_AFTER_CONTENT_FRAME";
// When set, every frame drawn prints one line on standard error: its number, the time since the
// window started and how long drawing took ("ui-frame: 3 at 412.5 ms, drew 4.21 ms", then what it
// drew, ending in ", buffer made ahead" for a raster window's first frame drawn on the buffer made
// before the window was shown), and a line when a frame is the first to show the program's main content or the first
// without it
// ("ui-content: shown at 980.2 ms", "ui-content: gone at 1200.4 ms").
inline constexpr const char* kFrameTraceVariable = "VEK_UI_FRAME_TRACE";

enum class RendererKind { Gl, Software };

// What an offscreen OpenGL context tells of the machine's OpenGL: none when no context can be made.
struct GlProbe {
  bool context = false;
  std::string renderer, vendor, version;  // GL_RENDERER, GL_VENDOR, GL_VERSION
};
// Makes an offscreen context and reads its strings (needs a QGuiApplication).
GlProbe probe_gl();
// True for an OpenGL renderer that rasterises on the CPU (llvmpipe, softpipe, swrast): drawing
// through it costs more than the raster window's own painter.
bool is_software_rasteriser(std::string_view gl_renderer);

struct RendererChoice {
  RendererKind kind = RendererKind::Software;
  std::string reason;
};
// The choice from the renderer variable's value (none: unset) and the probe: "software" takes the
// raster window, "gl" forces OpenGL wherever a context can be made; otherwise OpenGL is used on a
// GPU and the raster window where OpenGL is missing or a software rasteriser. `probe` is only
// called when the choice needs it.
RendererChoice decide_renderer(const char* variable, const std::function<GlProbe()>& probe);
// The same, knowing whether the machine has a GPU device at all: without one, and unless OpenGL
// is forced, the raster window is chosen without starting OpenGL to ask (that costs a large part
// of a start-up).
RendererChoice decide_renderer(const char* variable, bool gpu_device, const std::function<GlProbe()>& probe);
// True when a GPU device node exists (/dev/dri, /dev/nvidia*).
bool gpu_device_present();

// True when an OpenGL context can be made (needs a QGuiApplication).
bool gl_available();
// The renderer `run` will use, by the environment and this machine's OpenGL.
RendererKind choose_renderer();
RendererChoice choose_renderer_why();
// The same, asking `probe` (when it must ask) instead of an offscreen context of this process.
RendererChoice choose_renderer_why(const std::function<GlProbe()>& probe);
// How `run` asks what the machine's OpenGL is when its renderer choice must ask; unset, an
// offscreen context of this process answers, which keeps the OpenGL driver loaded even when the
// raster window is then chosen. Set before `run`, on the GUI thread.
void set_renderer_probe(std::function<GlProbe()> probe);
const std::function<GlProbe()>& renderer_probe();

// The report as one compact JSON line (no trailing newline), keys in byte order:
// {"adapters":[...],"gradients":bool,"openglBackend":string|null,"renderer":string,
//  "rendererChoice":"OpenGL"|"software","rendererReason":string,"status":"ok","version":<version>}.
// "renderer" is the variable's value (or "OpenGL" when unset); "rendererChoice" is the window the
// program opens on this machine and "rendererReason" says why. Adapters come from an offscreen OpenGL context
// (one "Gl" entry) when a GUI application object exists; otherwise the list is empty.
std::string render_info_json(std::string_view version);

}  // namespace veknative::toolkit
