// The fake Host's workspace files served from a real folder, as a local Host serves them:
// workspaceFiles/list and workspaceFiles/read (pages of lines) for paths inside the folder, and
// the bytes of a file at /api/file?path=. Paths outside the folder are refused.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "fakes/fake_host.hpp"

namespace veknative::fakes {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The path when it lies inside `root` (the root itself included), by whole components.
std::optional<fs::path> inside(const fs::path& root, const std::string& text) {
  if (text.empty()) return std::nullopt;
  fs::path p = fs::path(text).is_absolute() ? fs::path(text) : root / text;
  p = p.lexically_normal();
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end() && !r->empty(); ++r, ++q)
    if (q == p.end() || *q != *r) return std::nullopt;
  return p;
}

RpcReply list(const fs::path& root, const json& args) {
  auto dir = inside(root, args.value("path", std::string()));
  if (!dir) return RpcReply::error("forbidden", "path is outside the workspace");
  std::error_code ec;
  json entries = json::array();
  std::vector<fs::directory_entry> all;
  for (const auto& e : fs::directory_iterator(*dir, ec)) all.push_back(e);
  if (ec) return RpcReply::error("not_found", ec.message());
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& e : all) {
    std::error_code kind_ec;
    const bool folder = e.is_directory(kind_ec);
    json entry = {{"name", e.path().filename().string()}, {"type", folder ? "directory" : "file"}};
    if (!folder) {
      std::error_code size_ec;
      const auto size = e.file_size(size_ec);
      if (!size_ec) entry["size"] = size;
    }
    entries.push_back(std::move(entry));
  }
  return RpcReply::ok({{"path", dir->string()}, {"entries", entries}, {"truncated", false}});
}

RpcReply read(const fs::path& root, const json& args) {
  auto file = inside(root, args.value("path", std::string()));
  if (!file) return RpcReply::error("forbidden", "path is outside the workspace");
  std::ifstream in(*file, std::ios::binary);
  if (!in) return RpcReply::error("not_found", "no such file");
  const json range = args.value("range", json::object());
  const long offset = std::max(1L, range.value("offset", 1L));
  const long limit = std::max(1L, range.value("limit", 400L));
  std::string line, text;
  long number = 0, taken = 0;
  bool more = false;
  while (std::getline(in, line)) {
    ++number;
    if (number < offset) continue;
    if (taken == limit) {
      more = true;
      break;
    }
    // The lines of a page are joined by line breaks, none after the last.
    if (taken > 0) text += '\n';
    text += line;
    ++taken;
  }
  std::error_code ec;
  const auto bytes = fs::file_size(*file, ec);
  json value = {{"absolutePath", file->string()}, {"text", text}, {"lines", taken}, {"eof", !more}};
  if (!ec) value["bytes"] = bytes;
  return RpcReply::ok(std::move(value));
}

HttpReply bytes(const fs::path& root, const RecordedRequest& request) {
  auto file = inside(root, request.query("path").value_or(""));
  if (!file) return HttpReply{403, {}, "outside the workspace"};
  std::ifstream in(*file, std::ios::binary);
  if (!in) return HttpReply{404, {}, "no such file"};
  std::ostringstream out;
  out << in.rdbuf();
  const std::string ext = file->extension().string();
  const std::string type = ext == ".png" ? "image/png" : ext == ".svg" ? "image/svg+xml" : "application/octet-stream";
  return HttpReply{200, {{"Content-Type", type}}, out.str()};
}

}  // namespace

void serve_workspace_folder(FakeHost& host, const std::filesystem::path& folder) {
  const fs::path root = folder.lexically_normal();
  host.on_rpc("workspaceFiles/list", [root](const json& args) { return list(root, args); });
  host.on_rpc("workspaceFiles/read", [root](const json& args) { return read(root, args); });
  host.on_http("/api/file", [root](const RecordedRequest& r) { return bytes(root, r); });
}

}  // namespace veknative::fakes
