#include "toolkit/render/render_info.hpp"

#include "base/text.hpp"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace veknative::toolkit {

namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

nlohmann::json env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !valid_utf8(v)) return nullptr;
  return std::string(v);
}

nlohmann::json gl_adapters(const GlProbe& probe) {
  nlohmann::json list = nlohmann::json::array();
  if (!probe.context) return list;
  std::string lr = base::ascii_lower(probe.renderer);
  std::string type = "Other";
  if (is_software_rasteriser(probe.renderer))
    type = "Cpu";
  else if (lr.find("virgl") != std::string::npos || lr.find("virtio") != std::string::npos ||
           lr.find("vmware") != std::string::npos || lr.find("svga") != std::string::npos)
    type = "VirtualGpu";
  nlohmann::json a;
  a["backend"] = "Gl";
  a["device"] = 0;
  a["deviceType"] = type;
  a["driver"] = probe.vendor;
  a["driverInfo"] = probe.version;
  a["name"] = probe.renderer;
  a["vendor"] = 0;
  list.push_back(std::move(a));
  return list;
}

}  // namespace

GlProbe probe_gl() {
  GlProbe probe;
  if (!QGuiApplication::instance()) return probe;
  QOpenGLContext ctx;
  if (!ctx.create()) return probe;
  QOffscreenSurface surface;
  surface.setFormat(ctx.format());
  surface.create();
  if (!surface.isValid() || !ctx.makeCurrent(&surface)) return probe;
  QOpenGLFunctions* f = ctx.functions();
  auto str = [f](GLenum e) {
    const GLubyte* s = f->glGetString(e);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
  };
  probe.context = true;
  probe.renderer = str(GL_RENDERER);
  probe.vendor = str(GL_VENDOR);
  probe.version = str(GL_VERSION);
  ctx.doneCurrent();
  return probe;
}

bool is_software_rasteriser(std::string_view gl_renderer) {
  const std::string lr = base::ascii_lower(std::string(gl_renderer));
  for (const char* word : {"llvmpipe", "softpipe", "swrast", "software"})
    if (lr.find(word) != std::string::npos) return true;
  return false;
}

bool gpu_device_present() {
  std::error_code ec;
  if (std::filesystem::exists("/dev/dri", ec)) return true;
  for (const auto& e : std::filesystem::directory_iterator("/dev", ec))
    if (e.path().filename().string().rfind("nvidia", 0) == 0) return true;
  return false;
}

RendererChoice decide_renderer(const char* variable, const std::function<GlProbe()>& probe) {
  return decide_renderer(variable, true, probe);
}

RendererChoice decide_renderer(const char* variable, bool gpu_device, const std::function<GlProbe()>& probe) {
  const std::string asked = variable ? base::ascii_lower(variable) : std::string();
  std::string named;
  if (variable) {
    named = kRendererVariable;
    named += '=';
    named += variable;
  }
  if (asked == kSoftwareRendererName) return {RendererKind::Software, named + " asks for the software renderer"};
  const bool forced = asked == "gl" || asked == "opengl";
  if (!forced && !gpu_device)
    return {RendererKind::Software,
            "no GPU device (/dev/dri, /dev/nvidia*) is present; the raster window draws without OpenGL"};
  const GlProbe gl = probe ? probe() : GlProbe{};
  if (!gl.context) {
    return {RendererKind::Software,
            forced ? named + " asks for OpenGL, but no OpenGL context can be made" : "no OpenGL context can be made"};
  }
  if (forced) return {RendererKind::Gl, named + " forces OpenGL (" + gl.renderer + ")"};
  if (is_software_rasteriser(gl.renderer)) {
    return {RendererKind::Software,
            "the OpenGL renderer \"" + gl.renderer + "\" rasterises on the CPU; the raster window draws faster"};
  }
  return {RendererKind::Gl, "the OpenGL renderer \"" + gl.renderer + "\" is a GPU"};
}

bool gl_available() { return probe_gl().context; }

namespace {
std::function<GlProbe()>& probe_slot() {
  static std::function<GlProbe()> probe;
  return probe;
}
}  // namespace

void set_renderer_probe(std::function<GlProbe()> probe) { probe_slot() = std::move(probe); }
const std::function<GlProbe()>& renderer_probe() { return probe_slot(); }

RendererChoice choose_renderer_why() { return choose_renderer_why(probe_gl); }

RendererChoice choose_renderer_why(const std::function<GlProbe()>& probe) {
  return decide_renderer(std::getenv(kRendererVariable), gpu_device_present(), probe ? probe : probe_gl);
}

RendererKind choose_renderer() { return choose_renderer_why().kind; }

std::string render_info_json(std::string_view version) {
  nlohmann::json j;
  const GlProbe gl = probe_gl();
  j["adapters"] = gl_adapters(gl);
  const RendererChoice choice =
      decide_renderer(std::getenv(kRendererVariable), gpu_device_present(), [&gl] { return gl; });
  j["rendererChoice"] = choice.kind == RendererKind::Gl ? kGpuRendererName : kSoftwareRendererName;
  j["rendererReason"] = choice.reason;
  const char* ng = std::getenv("VEK_NO_GRADIENTS");
  j["gradients"] = !(ng && std::string_view(ng) != "0");
  j[kGpuBackendKey] = env_text(kGpuBackendVariable);
  nlohmann::json r = env_text(kRendererVariable);
  j["renderer"] = r.is_null() ? nlohmann::json(kGpuRendererName) : r;
  j["status"] = "ok";
  j["version"] = std::string(version);
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace veknative::toolkit
