// Files embedded at build time served over HTTP: content type by extension, an ETag with
// If-None-Match answered by 304, cache headers, and the security headers every page of ours
// carries (Content-Security-Policy, nosniff, no framing, no referrer).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "net/embedded_file.hpp"
#include "net/http_message.hpp"

namespace veknative::net {

class Router;

struct StaticAssetsOptions {
  std::string content_security_policy =
      "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
      "connect-src 'self'; font-src 'self'; object-src 'none'; base-uri 'none'; "
      "frame-ancestors 'none'; form-action 'self'";
  std::string cache_control = "no-cache";  // revalidated with the ETag on each use
  // Files under this folder have content-hashed names and are cached for good ("" for none).
  std::string immutable_folder;
  std::string index = "index.html";  // served for "/" and for a folder's path
};

class StaticAssets {
 public:
  explicit StaticAssets(std::span<const EmbeddedFile> files, StaticAssetsOptions options = {});

  // The file at a path below the mount point ("" or "/" is the index), for GET and HEAD.
  Response serve(std::string_view path, const Request& request) const;
  // Routes "GET {prefix}/" and "GET {prefix}/{file...}" to serve ("" mounts at the root).
  Status mount(Router& router, std::string_view prefix) const;

  const EmbeddedFile* find(std::string_view path) const;
  static std::string_view content_type(std::string_view path);
  // Adds the security headers (with this policy) to any response of ours.
  static void add_security_headers(Response& response, std::string_view content_security_policy);

 private:
  struct Entry {
    const EmbeddedFile* file;
    std::string etag;
  };
  std::vector<Entry> entries_;
  StaticAssetsOptions options_;
};

}  // namespace veknative::net
