#include "toolkit/render_info.hpp"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cstdlib>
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

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

nlohmann::json gl_adapters() {
  nlohmann::json list = nlohmann::json::array();
  if (!QGuiApplication::instance()) return list;
  QOpenGLContext ctx;
  if (!ctx.create()) return list;
  QOffscreenSurface surface;
  surface.setFormat(ctx.format());
  surface.create();
  if (!surface.isValid() || !ctx.makeCurrent(&surface)) return list;
  QOpenGLFunctions* f = ctx.functions();
  auto str = [f](GLenum e) {
    const GLubyte* s = f->glGetString(e);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
  };
  std::string renderer = str(GL_RENDERER), vendor = str(GL_VENDOR), version = str(GL_VERSION);
  ctx.doneCurrent();
  std::string lr = lower(renderer);
  std::string type = "Other";
  if (lr.find("llvmpipe") != std::string::npos || lr.find("softpipe") != std::string::npos ||
      lr.find("swrast") != std::string::npos || lr.find("software") != std::string::npos)
    type = "Cpu";
  else if (lr.find("virgl") != std::string::npos || lr.find("virtio") != std::string::npos ||
           lr.find("vmware") != std::string::npos || lr.find("svga") != std::string::npos)
    type = "VirtualGpu";
  nlohmann::json a;
  a["backend"] = "Gl";
  a["device"] = 0;
  a["deviceType"] = type;
  a["driver"] = vendor;
  a["driverInfo"] = version;
  a["name"] = renderer;
  a["vendor"] = 0;
  list.push_back(std::move(a));
  return list;
}

}  // namespace

std::string render_info_json(std::string_view version) {
  nlohmann::json j;
  j["adapters"] = gl_adapters();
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
