#include "host/tools.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "host/checkout.hpp"
#include "base/process.hpp"
#include "host/text_util.hpp"
#include "host/version.hpp"
#include "base/utf8.hpp"
#include "runtime/manifest.hpp"

namespace fs = std::filesystem;

namespace veknative::host {
namespace {

#if defined(_WIN32)
constexpr char kListSep = ';';
#else
constexpr char kListSep = ':';
#endif

std::string clean_entry(std::string_view raw) {
  std::string_view s = trim_unicode(raw);
  if (!s.empty() && s.front() == '"') s.remove_prefix(1);
  if (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(trim_unicode(s));
}

bool same_path(const fs::path& a, const fs::path& b) {
  // Equal when their components are equal: a trailing separator makes no difference.
  auto norm = [](const fs::path& p) {
    std::vector<std::string> parts;
    for (const auto& c : p)
      if (!c.empty()) parts.push_back(c.string());
    return parts;
  };
  return norm(a) == norm(b);
}

bool is_program_file(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
#if defined(_WIN32)
  return true;
#else
  return ::access(p.c_str(), X_OK) == 0;
#endif
}

std::optional<fs::path> find_on_search_path(const ToolSearchPath& sp, const std::string& name) {
  for (const auto& d : sp.dirs)
    if (auto hit = find_program_in(sp, d, name)) return hit;
  return std::nullopt;
}

}  // namespace

ToolSearchPath tool_search_path() {
  ToolSearchPath sp;
  if (const char* path = std::getenv("PATH")) {
    std::string_view all(path);
    std::string cur;
    bool quoted = false;
    auto flush = [&] {
      std::string e = clean_entry(cur);
      if (!e.empty()) sp.dirs.emplace_back(e);
      cur.clear();
    };
    for (char c : all) {
#if defined(_WIN32)
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
#endif
      if (c == kListSep && !quoted) {
        flush();
        continue;
      }
      cur.push_back(c);
    }
    flush();
  }
#if defined(_WIN32)
  // The user's and then the machine's stored Path complete the environment's.
  for (const char* key :
       {"HKCU\\Environment", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"}) {
    base::ProcessSpec spec;
    spec.program = "reg";
    spec.args = {"query", key, "/v", "Path"};
    spec.err = base::Stdio::Null;
    spec.own_process_group = false;
    auto r = base::run_capture(spec);
    if (!r || base::exit_code_of(r->status) != 0) continue;
    append_registry_dirs(sp.dirs, registry_path_dirs(r->out));
  }
  const char* ext = std::getenv("PATHEXT");
  sp.pathext = ext ? std::string(ext) : std::string(".COM;.EXE;.BAT;.CMD");
#endif
  return sp;
}

std::optional<fs::path> find_program_in(const ToolSearchPath& sp, const fs::path& dir, const std::string& name) {
  std::vector<std::string> candidates;
  bool has_ext = fs::path(name).has_extension();
  if (sp.pathext && !has_ext) {
    std::string_view list(*sp.pathext);
    size_t start = 0;
    while (start <= list.size()) {
      size_t pos = list.find(';', start);
      auto piece = trim_unicode(list.substr(start, pos == std::string_view::npos ? list.npos : pos - start));
      if (!piece.empty())
        candidates.push_back(piece.front() == '.' ? name + std::string(piece) : name + "." + std::string(piece));
      if (pos == std::string_view::npos) break;
      start = pos + 1;
    }
  }
  if (candidates.empty()) candidates.push_back(name);
  for (const auto& c : candidates) {
    fs::path p = dir / c;
    if (is_program_file(p)) return p;
  }
  return std::nullopt;
}

std::optional<std::string> probe_version(const fs::path& program) {
  base::ProcessSpec spec;
  spec.program = program;
  spec.args = {"--version"};
  spec.err = base::Stdio::Null;
  spec.own_process_group = false;
  auto r = base::run_capture(spec);
  if (!r || base::exit_code_of(r->status) != 0) return std::nullopt;
  std::string_view s = trim_unicode(r->out);
  while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

std::string expand_env_refs(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out.push_back(text[i++]);
      continue;
    }
    size_t close = text.find('%', i + 1);
    if (close == std::string::npos) {
      out.append(text.substr(i));
      break;
    }
    std::string name = text.substr(i + 1, close - i - 1);
    const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
    if (v && valid_utf8(v))
      out.append(v);
    else
      out.append(text.substr(i, close - i + 1));
    i = close + 1;
  }
  return out;
}

std::vector<std::string> registry_path_dirs(std::string_view reg_output) {
  // Invalid bytes become U+FFFD.
  std::string text = base::utf8_lossy(reg_output);

  auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view rest = trim_unicode(line);
    if (rest.substr(0, 4) != "Path" || rest.size() < 5 || !is_blank(rest[4])) continue;
    rest = trim_unicode(rest.substr(5));
    if (rest.substr(0, 4) != "REG_") continue;
    std::size_t gap = 4;
    while (gap < rest.size() && !is_blank(rest[gap])) ++gap;
    if (gap >= rest.size()) continue;
    std::string_view value = trim_unicode(rest.substr(gap + 1));
    std::size_t piece_start = 0;
    while (piece_start <= value.size()) {
      std::size_t semi = value.find(';', piece_start);
      std::string_view piece =
          value.substr(piece_start, semi == std::string_view::npos ? value.npos : semi - piece_start);
      piece_start = semi == std::string_view::npos ? value.size() + 1 : semi + 1;
      std::string cleaned = expand_env_refs(clean_entry(piece));
      if (cleaned.empty()) continue;
      if (std::none_of(out.begin(), out.end(), [&](const std::string& have) { return same_path(have, cleaned); }))
        out.push_back(std::move(cleaned));
    }
    break;  // only the first fitting line counts
  }
  return out;
}

void append_registry_dirs(std::vector<fs::path>& dirs, const std::vector<std::string>& registry) {
  for (const auto& r : registry) {
    fs::path p(r);
    if (std::none_of(dirs.begin(), dirs.end(), [&](const fs::path& d) { return same_path(d, p); }))
      dirs.push_back(std::move(p));
  }
}

HostTools discover_host_tools() {
  HostTools t;
  ToolSearchPath sp = tool_search_path();
  t.checkout = find_checkout();
  if (t.checkout) {
    std::optional<fs::path> pnpm;
    for (const fs::path& local :
         {*t.checkout / "node_modules" / ".bin", *t.checkout / "apps" / "cli" / "node_modules" / ".bin"}) {
      if ((pnpm = find_program_in(sp, local, "pnpm"))) break;
    }
    if (!pnpm) pnpm = find_on_search_path(sp, "pnpm");
    if (pnpm) {
      t.runner = {CheckoutRunnerKind::Pnpm, *pnpm};
    } else if (auto cp = find_on_search_path(sp, "corepack")) {
      t.runner = {CheckoutRunnerKind::Corepack, *cp};
    }
  }

  // One program reached through two search path folders (/bin a link to /usr/bin) is probed once.
  std::vector<fs::path> nodes;
  for (const auto& d : sp.dirs) {
    if (auto hit = find_program_in(sp, d, "node")) {
      auto same = [&](const fs::path& n) {
        std::error_code ec;
        return n == *hit || fs::equivalent(n, *hit, ec);
      };
      if (std::none_of(nodes.begin(), nodes.end(), same)) nodes.push_back(*hit);
    }
  }
  std::optional<std::pair<fs::path, std::optional<std::string>>> fallback;
  bool chosen = false;
  for (size_t i = 0; i < nodes.size() && i < 8; ++i) {
    auto v = probe_version(nodes[i]);
    if (i == 0) fallback = std::make_pair(nodes[i], v);
    if (v) {
      auto pv = parse_version(*v);
      if (pv && version_precedence(*pv, kNodeMinimum) >= 0) {
        t.node = nodes[i];
        t.node_version = v;
        chosen = true;
        break;
      }
    }
  }
  if (!chosen) {
    if (auto managed = runtime::managed_node_program()) {
      t.node = *managed;
      t.node_version = probe_version(*managed);
    } else if (fallback) {
      t.node = fallback->first;
      t.node_version = fallback->second;
    }
  }
  if (t.node) {
    if (auto hit = find_program_in(sp, t.node->parent_path(), "npx"))
      t.npx = hit;
    else
      t.npx = find_on_search_path(sp, "npx");
  }
  t.managed_entry = runtime::managed_host_entry();
  return t;
}

std::optional<fs::path> npm_beside_node(const HostTools& tools) {
  if (!tools.node) return std::nullopt;
  fs::path p = runtime::npm_beside(*tools.node);
  std::error_code ec;
  if (!fs::exists(p, ec)) return std::nullopt;
  return p;
}

bool launch_method_available(const HostTools& t, LaunchMethod m) {
  switch (m) {
    case LaunchMethod::Checkout: return t.checkout && t.runner.kind != CheckoutRunnerKind::NoRunner && t.node;
    case LaunchMethod::Npx: return t.node && (t.npx || npm_beside_node(t));
    case LaunchMethod::Managed: return t.node && t.managed_entry;
  }
  return false;
}

bool npm_available(const HostTools& t) {
  return launch_method_available(t, LaunchMethod::Checkout) || launch_method_available(t, LaunchMethod::Npx) ||
         launch_method_available(t, LaunchMethod::Managed);
}

bool node_version_supported(const HostTools& t) {
  if (!t.node) return false;
  if (t.node_version && node_version_too_old(*t.node_version)) return false;
  return npm_beside_node(t).has_value();
}

int npm_state(const HostTools& t) {
  if (!t.node) return 0;
  if (t.npx || t.checkout || t.managed_entry || npm_beside_node(t)) return 2;
  return 1;
}

std::optional<std::string> child_search_path(const std::optional<fs::path>& first) {
  auto dirs = tool_search_path().dirs;
  if (first) {
    dirs.erase(std::remove_if(dirs.begin(), dirs.end(), [&](const fs::path& d) { return same_path(d, *first); }),
               dirs.end());
    dirs.insert(dirs.begin(), *first);
  } else if (dirs.empty()) {
    return std::nullopt;
  }
  std::string out;
  for (size_t i = 0; i < dirs.size(); ++i) {
    std::string d = dirs[i].string();
    if (d.find('"') != std::string::npos) return std::nullopt;
#if defined(_WIN32)
    if (d.find(';') != std::string::npos) d = "\"" + d + "\"";
#else
    // A ":" cannot be quoted in a POSIX PATH.
    if (d.find(':') != std::string::npos) return std::nullopt;
#endif
    if (i) out.push_back(kListSep);
    out += d;
  }
  return out;
}

std::optional<std::string> host_child_path(const HostTools& tools) {
  return child_search_path(tools.node ? std::optional<fs::path>(tools.node->parent_path()) : std::nullopt);
}

}  // namespace veknative::host
