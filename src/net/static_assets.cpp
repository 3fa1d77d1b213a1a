#include "net/static_assets.hpp"

#include <fmt/format.h>

#include "net/router.hpp"

namespace veknative::net {

namespace {

// FNV-1a: the ETag only has to change when the bytes do.
std::string etag_of(std::string_view bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return fmt::format("\"{:016x}-{:x}\"", h, bytes.size());
}

bool etag_listed(std::string_view header, std::string_view etag) {
  // If-None-Match: "a", W/"b", or *
  std::size_t pos = 0;
  while (pos < header.size()) {
    auto comma = header.find(',', pos);
    std::string_view item = header.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    if (item == "*" || item == etag) return true;
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return false;
}

}  // namespace

StaticAssets::StaticAssets(std::span<const EmbeddedFile> files, StaticAssetsOptions options)
    : options_(std::move(options)) {
  for (const auto& f : files) entries_.push_back(Entry{&f, etag_of(f.bytes())});
}

const EmbeddedFile* StaticAssets::find(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  for (const auto& e : entries_)
    if (e.file->path == path) return e.file;
  return nullptr;
}

std::string_view StaticAssets::content_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
  };
  auto dot = path.rfind('.');
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    std::string ext(path.substr(dot));
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [e, type] : kTypes)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

void StaticAssets::add_security_headers(Response& r, std::string_view csp) {
  if (!csp.empty()) r.set_header("Content-Security-Policy", std::string(csp));
  r.set_header("X-Content-Type-Options", "nosniff");
  r.set_header("X-Frame-Options", "DENY");
  r.set_header("Referrer-Policy", "no-referrer");
  r.set_header("Cross-Origin-Opener-Policy", "same-origin");
  r.set_header("Cross-Origin-Resource-Policy", "same-origin");
}

Response StaticAssets::serve(std::string_view path, const Request& request) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string wanted(path);
  if (wanted.empty() || wanted.back() == '/') wanted += options_.index;
  const Entry* entry = nullptr;
  for (const auto& e : entries_)
    if (e.file->path == wanted) entry = &e;
  Response r;
  if (request.method != "GET" && request.method != "HEAD") {
    r = Response::status_only(405);
    r.set_header("Allow", "GET, HEAD");
  } else if (!entry) {
    r = Response::status_only(404);
  } else {
    const bool immutable = !options_.immutable_folder.empty() && wanted.rfind(options_.immutable_folder + "/", 0) == 0;
    r.set_header("Cache-Control", immutable ? "public, max-age=31536000, immutable" : options_.cache_control);
    r.set_header("ETag", entry->etag);
    auto inm = request.header("If-None-Match");
    if (inm && etag_listed(*inm, entry->etag)) {
      r.status = 304;
    } else {
      r.status = 200;
      r.set_header("Content-Type", std::string(content_type(wanted)));
      r.body = std::string(entry->file->bytes());
    }
  }
  add_security_headers(r, options_.content_security_policy);
  return r;
}

Status StaticAssets::mount(Router& router, std::string_view prefix) const {
  std::string base(prefix);
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto self = *this;
  if (auto st = router.add("GET", base + "/", [self](const Request& r) { return self.serve("", r); }); !st) return st;
  return router.add("GET", base + "/{file...}", [self](const Request& r) { return self.serve(*r.param("file"), r); });
}

}  // namespace veknative::net
