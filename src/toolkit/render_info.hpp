// The render-information report: renderer choice, GPU backend variable and graphics adapters.
#pragma once

#include <string>
#include <string_view>

namespace veknative::toolkit {

// Environment variable that picks the renderer: "gl" (default) or "software".
inline constexpr const char* kRendererVariable = "VEK_UI_RENDERER";
// Qt's variable that picks the OpenGL implementation; reported under kGpuBackendKey.
inline constexpr const char* kGpuBackendVariable = "QT_OPENGL";
inline constexpr const char* kGpuBackendKey = "openglBackend";
inline constexpr const char* kToolkitName = "veknative-toolkit";
inline constexpr const char* kGpuRendererName = "OpenGL";
inline constexpr const char* kSoftwareRendererName = "software";

enum class RendererKind { Gl, Software };

// True when an OpenGL context can be made (needs a QGuiApplication).
bool gl_available();
// The renderer `run` will use: software when asked for or when no GL context can be made.
RendererKind choose_renderer();

// The report as one compact JSON line (no trailing newline), keys in byte order:
// {"adapters":[...],"gradients":bool,"openglBackend":string|null,"renderer":string,
//  "status":"ok","version":<version>}. Adapters come from an offscreen OpenGL context
// (one "Gl" entry) when a GUI application object exists; otherwise the list is empty.
std::string render_info_json(std::string_view version);

}  // namespace veknative::toolkit
