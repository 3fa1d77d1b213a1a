#include "host/host_version.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "host/text_util.hpp"

namespace fs = std::filesystem;

namespace veknative::host {
namespace {

std::optional<std::string> read_version_member(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto v = j.find("version");
  if (v == j.end() || !v->is_string()) return std::nullopt;
  auto s = v->get<std::string>();
  if (s.empty()) return std::nullopt;
  return s;
}

std::string lossy(const fs::path& p) {
  std::string s = p.string();
  if (valid_utf8(s)) return s;
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
    else
      out += "\xEF\xBF\xBD";
  }
  return out;
}

std::optional<std::string> env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::string_view host_source_text(HostSource s) {
  switch (s) {
    case HostSource::Checkout: return "checkout";
    case HostSource::Npx: return "npx";
    case HostSource::Url: return "url";
    case HostSource::Relay: return "relay";
  }
  return "npx";
}

std::optional<std::string> checkout_package_version(const fs::path& dir) {
  return read_version_member(dir / "package.json");
}

std::optional<std::string> git_short_commit(const fs::path& dir) {
  base::ProcessSpec spec;
  spec.program = "git";
  spec.args = {"-C", dir.string(), "rev-parse", "--short", "HEAD"};
  spec.env = {{"GIT_TERMINAL_PROMPT", "0"}};
  spec.err = base::Stdio::Null;
  spec.own_process_group = false;
  auto r = base::run_capture(spec);
  if (!r || base::exit_code_of(r->status) != 0) return std::nullopt;
  auto s = trim_unicode(r->out);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

HostVersionRecord checkout_host_record(const fs::path& checkout) {
  HostVersionRecord r;
  r.source = HostSource::Checkout;
  r.version = checkout_package_version(checkout);
  r.commit = git_short_commit(checkout);
  r.path = lossy(checkout);
  return r;
}

std::vector<NpxCacheEntry> npx_cache_entries() {
  std::vector<fs::path> roots;
  if (auto c = env_nonempty("npm_config_cache")) roots.push_back(fs::path(*c) / "_npx");
  auto home = env_nonempty("HOME");
  if (!home) home = env_nonempty("USERPROFILE");
  if (home) roots.push_back(fs::path(*home) / ".npm" / "_npx");
  if (auto l = env_nonempty("LOCALAPPDATA")) roots.push_back(fs::path(*l) / "npm-cache" / "_npx");

  std::vector<NpxCacheEntry> out;
  for (const auto& root : roots) {
    std::error_code ec;
    fs::directory_iterator it(root, ec), end;
    if (ec) continue;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      fs::path manifest = it->path() / "node_modules" / "@norvale-ai" / "vek" / "package.json";
      auto version = read_version_member(manifest);
      if (!version) continue;
      NpxCacheEntry e{*version, manifest, std::nullopt};
      std::error_code tec;
      auto t = fs::last_write_time(manifest, tec);
      if (!tec) e.modified = t;
      out.push_back(std::move(e));
    }
  }
  return out;
}

std::optional<NpxCacheEntry> newest_npx_entry(const std::vector<NpxCacheEntry>& entries) {
  const NpxCacheEntry* best = nullptr;
  for (const auto& e : entries) {
    if (!best) {
      best = &e;
    } else if (!best->modified) {
      best = &e;
    } else if (e.modified && !(*e.modified < *best->modified)) {
      best = &e;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

HostVersionRecord host_version_summary() {
  HostVersionRecord r;
  r.source = HostSource::Npx;
  if (auto newest = newest_npx_entry(npx_cache_entries())) {
    r.version = newest->version;
    r.path = lossy(newest->manifest);
    r.note = "npx cache";
  } else {
    r.note = "npx resolves latest at launch";
  }
  return r;
}

HostVersionRecord resolve_host_identity(const HostIdentity& identity) {
  if (auto k = std::get_if<HostIdentityKnown>(&identity)) return k->record;
  if (auto p = std::get_if<HostIdentityNpxPinned>(&identity)) {
    HostVersionRecord r;
    r.source = HostSource::Npx;
    r.version = p->version;
    r.note = "pinned";
    return r;
  }
  return host_version_summary();
}

std::string host_version_record_json(const HostVersionRecord& r) {
  nlohmann::ordered_json j;
  j["source"] = host_source_text(r.source);
  if (r.version) j["version"] = *r.version;
  if (r.commit) j["commit"] = *r.commit;
  if (r.path) j["path"] = *r.path;
  if (r.note) j["note"] = *r.note;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace veknative::host
