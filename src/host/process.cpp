#include "host/process.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "host/checkout.hpp"
#include "host/log.hpp"
#include "host/text_util.hpp"

namespace veknative::host {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::optional<ProcessEntry> read_entry(std::uint32_t pid) {
  std::string base = "/proc/" + std::to_string(pid);
  std::string stat = read_all(base + "/stat");
  auto close = stat.rfind(')');
  if (stat.empty() || close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  long ppid = 0, pgrp = 0;
  rest >> state >> ppid >> pgrp;
  ProcessEntry e;
  e.pid = pid;
  e.parent = ppid > 0 ? static_cast<std::uint32_t>(ppid) : 0;
  e.group = pgrp > 0 ? static_cast<std::uint32_t>(pgrp) : pid;
  if (state == "Z") {
    // A zombie has ended already; it holds no arguments and no resources.
    e.command_line.clear();
  } else {
    std::string raw = read_all(base + "/cmdline");
    while (!raw.empty() && raw.back() == '\0') raw.pop_back();
    std::replace(raw.begin(), raw.end(), '\0', ' ');
    e.command_line = std::move(raw);
  }
  return e;
}

bool pid_present(std::uint32_t pid) {
  if (pid == 0) return false;
  auto e = read_entry(pid);
  if (!e) return false;
  std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return !(close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

void force_end(std::uint32_t pid) {
  if (pid > 1) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

std::string program_marker() {
  std::string exe = read_all("/proc/self/comm");
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    exe = path.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  while (!exe.empty() && (exe.back() == '\n' || exe.back() == ' ')) exe.pop_back();
  if (auto dot = exe.rfind('.'); dot != std::string::npos && dot > 0) exe = exe.substr(0, dot);
  exe = ascii_lower(exe);
  return exe.empty() ? std::string("veknative") : exe;
}

std::uint16_t lan_host_port() {
  const char* v = std::getenv("VEK_LAN_HOST_PORT");
  if (!v) return 17880;
  std::string s(trim_unicode(v));
  if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), ::isdigit)) return 17880;
  long n = std::strtol(s.c_str(), nullptr, 10);
  if (n > 65535) return 17880;
  return static_cast<std::uint16_t>(n);
}

bool is_shell_name(const std::string& name) {
  static const std::set<std::string> kShells = {"sh",    "nu",     "zsh",     "ksh",       "csh",  "cmd",
                                                "bash",  "dash",   "tcsh",    "fish",      "pwsh", "xonsh",
                                                "login", "elvish", "busybox", "powershell"};
  return kShells.count(name) > 0;
}

bool host_candidate(const std::string& c, const std::string& checkout, std::uint16_t lan_port) {
  bool launcher = contains(c, "pnpm.mjs") || contains(c, "corepack") || contains(c, "pnpm.cmd") || contains(c, "npx") ||
                  ((contains(c, "node_modules/@norvale-ai/vek/lib/bin.js") ||
                    contains(c, "node_modules\\@norvale-ai\\vek\\lib\\bin.js")) &&
                   contains(ascii_lower(c), "veknative"));
  bool host = contains(c, "vek web ") || contains(c, "vek --profile web ") || contains(c, "@norvale-ai/vek");
  bool origin = (!checkout.empty() && contains(c, checkout)) ||
                (contains(c, "veknative") && contains(c, "cloud-artifact-plugin")) || contains(c, "@norvale-ai/vek");
  bool launch = contains(c, "--no-open --port 0") ||
                (lan_port != 0 && contains(c, fmt::format("--no-open --port {} --host ", lan_port))) ||
                (contains(c, "--trusted-host ") && contains(c, "--no-open --port "));
  return launcher && host && origin && launch;
}

}  // namespace

std::vector<ProcessEntry> process_snapshot() {
  std::vector<ProcessEntry> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* ent = ::readdir(d)) {
    const char* name = ent->d_name;
    if (!*name || !std::all_of(name, name + std::strlen(name), ::isdigit)) continue;
    auto pid = static_cast<std::uint32_t>(std::strtoul(name, nullptr, 10));
    if (auto e = read_entry(pid)) out.push_back(std::move(*e));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return out;
}

std::vector<std::uint32_t> process_tree_pids(const std::vector<ProcessEntry>& snapshot, std::uint32_t root) {
  std::vector<std::uint32_t> stack{root};
  std::vector<std::uint32_t> result;
  std::unordered_set<std::uint32_t> seen;
  while (!stack.empty()) {
    auto pid = stack.back();
    stack.pop_back();
    if (!seen.insert(pid).second) continue;
    result.push_back(pid);
    for (const auto& e : snapshot)
      if (e.parent == pid && e.pid != pid) stack.push_back(e.pid);
  }
  return result;
}

namespace {

// The inodes of the sockets listening on `port` in /proc/net/tcp or tcp6 (the state 0A).
void listening_inodes(const char* table, std::uint16_t port, std::unordered_set<std::uint64_t>& out) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    std::uint64_t inode = 0;
    if (!(row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    const auto colon = local.rfind(':');
    if (state != "0A" || colon == std::string::npos) continue;
    if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port) out.insert(inode);
  }
}

}  // namespace

PortHolder port_holder(std::uint16_t port, std::uint32_t root) {
  std::unordered_set<std::uint64_t> listening;
  listening_inodes("/proc/net/tcp", port, listening);
  listening_inodes("/proc/net/tcp6", port, listening);
  if (listening.empty()) return PortHolder::Nobody;
  // The tree as it is now, and the members of the root's own group (a descendant whose parent
  // ended is no longer below it, but stays in the group it was started in).
  const auto snapshot = process_snapshot();
  std::unordered_set<std::uint32_t> ours;
  for (auto pid : process_tree_pids(snapshot, root)) ours.insert(pid);
  for (const auto& e : snapshot)
    if (e.group == root) ours.insert(e.pid);
  for (auto pid : ours) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (!d) continue;
    while (dirent* ent = ::readdir(d)) {
      char target[64];
      const std::string link = dir + "/" + ent->d_name;
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      unsigned long long inode = 0;
      if (std::sscanf(target, "socket:[%llu]", &inode) == 1) listening.erase(inode);
    }
    ::closedir(d);
  }
  return listening.empty() ? PortHolder::Tree : PortHolder::Other;
}

std::optional<std::string> launched_host_refusal(std::string_view base, std::uint32_t root) {
  auto url = boost::urls::parse_uri(base);
  if (!url) return std::nullopt;
  const std::uint16_t port = url->has_port() ? url->port_number() : (url->scheme() == "https" ? 443 : 80);
  if (port_holder(port, root) != PortHolder::Other) return std::nullopt;
  return fmt::format("port {} is held by a program other than the Host this window started (process {})", port, root);
}

void end_process_tree(std::uint32_t pid) {
  auto list = process_tree_pids(process_snapshot(), pid);
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (pid_present(*it)) force_end(*it);
}

void kill_process_tree(std::uint32_t pid) {
  if (pid == 0) return;
  end_process_tree(pid);
  if (pid_present(pid)) force_end(pid);
}

bool looks_like_host_command(std::string_view t) {
  if (!contains(t, "--no-open")) return false;
  for (std::string_view m : {"apps/cli/src/bin.ts", "pnpm.mjs", "corepack", "pnpm.cmd", "npx", "@norvale-ai/vek"})
    if (contains(t, m)) return true;
  return false;
}

std::string program_name_of(std::string_view c) {
  std::string_view first;
  if (!c.empty() && c.front() == '"') {
    auto end = c.find('"', 1);
    first = c.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
  } else {
    size_t start = 0;
    while (start < c.size() && unicode_space_at(c, start)) ++start;
    auto end = find_unicode_space(c, start);
    first = c.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  }
  auto sep = first.find_last_of("/\\");
  if (sep != std::string_view::npos) first = first.substr(sep + 1);
  std::string name = ascii_lower(first);
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name;
}

std::size_t stop_stale_hosts_where(const std::string& checkout,
                                   const std::function<bool(const ProcessEntry&)>& consider) {
  const std::string marker = program_marker();
  const auto own = static_cast<std::uint32_t>(::getpid());
  const std::uint16_t lan_port = lan_host_port();
  auto snap = process_snapshot();
  std::unordered_map<std::uint32_t, const ProcessEntry*> by_pid;
  for (const auto& e : snap) by_pid[e.pid] = &e;

  struct Stale {
    std::uint32_t pid, group;
  };
  std::vector<Stale> stale;
  for (const auto& e : snap) {
    if (e.pid == own || !consider(e)) continue;
    if (!host_candidate(e.command_line, checkout, lan_port)) continue;
    if (std::any_of(stale.begin(), stale.end(), [&](const Stale& s) { return s.group == e.group; })) continue;
    bool is_stale = false;
    std::uint32_t cur = e.parent;
    for (int step = 0; step < 12; ++step) {
      auto it = by_pid.find(cur);
      if (cur < 2 || it == by_pid.end()) {
        is_stale = true;
        break;
      }
      const ProcessEntry& anc = *it->second;
      if (anc.pid == own) break;
      if (contains(ascii_lower(anc.command_line), marker)) break;
      if (is_shell_name(program_name_of(anc.command_line))) break;
      cur = anc.parent;
    }
    if (is_stale) stale.push_back({e.pid, e.group});
  }

  std::vector<std::uint32_t> kill_list;
  std::unordered_set<std::uint32_t> listed;
  for (const auto& s : stale) {
    host_log()->info("stopping a stale Host left by a previous client pid={} group={}", s.pid, s.group);
    for (auto p : process_tree_pids(snap, s.pid))
      if (listed.insert(p).second) kill_list.push_back(p);
  }
  for (auto it = kill_list.rbegin(); it != kill_list.rend(); ++it)
    if (pid_present(*it)) force_end(*it);
  return stale.size();
}

std::size_t stop_stale_hosts(const std::string& checkout) {
  return stop_stale_hosts_where(checkout, [](const ProcessEntry&) { return true; });
}

std::size_t reclaim_stale_hosts() {
  auto checkout = find_checkout();
  if (!checkout) return 0;
  std::string dir = checkout->string();
  auto n = stop_stale_hosts(dir);
  if (n > 0)
    host_log()->info(
        "reclaimed Host process group(s) left by a previous client repository={} "
        "reclaimed={}",
        dir, n);
  return n;
}

}  // namespace veknative::host
