#include "runtime/manifest.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace fs = std::filesystem;

namespace veknative::runtime {
namespace {

// A download is accepted only when its SHA-256 equals the digest that the release's SHASUMS256.txt
// (in the same folder as the archive) gives for its file name. An entry's `sha256`, when a release
// pinned one (scripts/pin-runtime-digests), must agree with that list too; empty: not pinned.
constexpr std::string_view kManifest = R"json({
  "$schema": "vek/runtime@1",
  "node": {
    "version": "26.13.1",
    "base": "https://mirrors.tuna.tsinghua.edu.cn/nodejs/26.13.1",
    "artifacts": {
      "windows-x86_64": {"file": "node-v26.13.1-win-x64.zip", "sha256": "", "size": 41166246, "archive": "zip", "root": "node-v26.13.1-win-x64"},
      "windows-aarch64": {"file": "node-v26.13.1-win-arm64.zip", "sha256": "", "size": 37036542, "archive": "zip", "root": "node-v26.13.1-win-arm64"},
      "macos-x86_64": {"file": "node-v26.13.1-darwin-x64.tar.gz", "sha256": "", "size": 59799324, "archive": "tar.gz", "root": "node-v26.13.1-darwin-x64"},
      "macos-aarch64": {"file": "node-v26.13.1-darwin-arm64.tar.gz", "sha256": "", "size": 58340590, "archive": "tar.gz", "root": "node-v26.13.1-darwin-arm64"},
      "linux-x86_64": {"file": "node-v26.13.1-linux-x64.tar.gz", "sha256": "", "size": 62904977, "archive": "tar.gz", "root": "node-v26.13.1-linux-x64"},
      "linux-aarch64": {"file": "node-v26.13.1-linux-arm64.tar.gz", "sha256": "", "size": 62600078, "archive": "tar.gz", "root": "node-v26.13.1-linux-arm64"}
    }
  },
  "host_node_min": "24.9.0"
})json";

const nlohmann::json& parsed_manifest() {
  static const nlohmann::json doc = [] {
    auto j = nlohmann::json::parse(kManifest, nullptr, false);
    return j.is_discarded() ? nlohmann::json::object() : j;
  }();
  return doc;
}

std::optional<std::string> env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string_view runtime_manifest_text() { return kManifest; }

std::string platform_key() {
#if defined(_WIN32)
  std::string os = "windows";
#elif defined(__APPLE__)
  std::string os = "macos";
#else
  std::string os = "linux";
#endif
#if defined(__aarch64__) || defined(_M_ARM64)
  return os + "-aarch64";
#else
  return os + "-x86_64";
#endif
}

std::optional<fs::path> runtime_dir() {
#if defined(_WIN32)
  auto base = env_nonempty("LOCALAPPDATA");
  if (!base) return std::nullopt;
  return fs::path(*base) / "VEKNative" / "runtime";
#else
  if (auto xdg = env_nonempty("XDG_DATA_HOME")) return fs::path(*xdg) / "VEKNative" / "runtime";
  if (auto home = env_nonempty("HOME")) return fs::path(*home) / ".local" / "share" / "VEKNative" / "runtime";
  return std::nullopt;
#endif
}

std::string runtime_node_version() {
  const auto& m = parsed_manifest();
  auto node = m.find("node");
  if (node != m.end() && node->is_object()) {
    auto v = node->find("version");
    if (v != node->end() && v->is_string()) return v->get<std::string>();
  }
  return "26.13.1";
}

std::optional<fs::path> managed_node_dir() {
  auto dir = runtime_dir();
  if (!dir) return std::nullopt;
  return *dir / ("node-" + runtime_node_version());
}

fs::path node_program_in(const fs::path& release_dir) {
#if defined(_WIN32)
  return release_dir / "node.exe";
#else
  return release_dir / "bin" / "node";
#endif
}

fs::path npm_beside(const fs::path& node_program) {
#if defined(_WIN32)
  return node_program.parent_path() / "npm.cmd";
#else
  return node_program.parent_path() / "npm";
#endif
}

std::optional<fs::path> managed_node_program() {
  auto dir = managed_node_dir();
  if (!dir) return std::nullopt;
  auto p = node_program_in(*dir);
  if (!is_file(p)) return std::nullopt;
  return p;
}

std::optional<fs::path> managed_host_entry() {
  auto dir = runtime_dir();
  if (!dir) return std::nullopt;
  auto p = *dir / "lattice" / "node_modules" / "@norvale-ai" / "vek" / "lib" / "bin.js";
  if (!is_file(p)) return std::nullopt;
  return p;
}

std::optional<std::string> managed_host_version() {
  auto dir = runtime_dir();
  if (!dir) return std::nullopt;
  std::ifstream in(*dir / "lattice" / "node_modules" / "@norvale-ai" / "vek" / "package.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  if (!base::valid_utf8(text)) return std::nullopt;
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto v = j.find("version");
  if (v == j.end() || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<RuntimeArtifact> artifact_from_manifest(std::string_view manifest_text, std::string_view platform) {
  auto m = nlohmann::json::parse(manifest_text, nullptr, false);
  if (m.is_discarded() || !m.is_object()) return std::nullopt;
  auto node = m.find("node");
  if (node == m.end() || !node->is_object()) return std::nullopt;
  auto arts = node->find("artifacts");
  if (arts == node->end() || !arts->is_object()) return std::nullopt;
  auto e = arts->find(std::string(platform));
  if (e == arts->end() || !e->is_object()) return std::nullopt;
  auto str = [&](const char* k) -> std::optional<std::string> {
    auto it = e->find(k);
    if (it == e->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto file = str("file"), sha = str("sha256"), archive = str("archive"), root = str("root");
  auto size = e->find("size");
  if (!file || !sha || !archive || !root || size == e->end() || !size->is_number_integer()) return std::nullopt;
  if (size->is_number_integer() && !size->is_number_unsigned() && size->get<std::int64_t>() < 0) return std::nullopt;
  RuntimeArtifact a;
  a.platform = std::string(platform);
  a.file = *file;
  a.sha256 = *sha;
  a.root = *root;
  a.size = size->get<std::uint64_t>();
  if (*archive == "zip")
    a.archive = ArchiveKind::Zip;
  else if (*archive == "tar.gz")
    a.archive = ArchiveKind::TarGz;
  else
    return std::nullopt;
  return a;
}

std::optional<RuntimeArtifact> runtime_artifact() { return artifact_from_manifest(kManifest, platform_key()); }

std::string runtime_download_base(const RuntimeArtifact& artifact, std::string_view mirror) {
  std::string base;
  const char* env = std::getenv("VEK_RUNTIME_BASE");
  std::string trimmed = base::valid_utf8(mirror) ? std::string(base::trim_unicode(mirror)) : "";
  if (trimmed.empty() && env && base::valid_utf8(env)) trimmed = std::string(base::trim_unicode(env));
  if (!trimmed.empty()) {
    base = strip_trailing_slashes(trimmed);
  } else {
    const auto& m = parsed_manifest();
    auto node = m.find("node");
    if (node != m.end() && node->is_object()) {
      auto b = node->find("base");
      if (b != node->end() && b->is_string()) base = strip_trailing_slashes(b->get<std::string>());
    }
  }
  return base + "/" + artifact.file;
}

}  // namespace veknative::runtime
