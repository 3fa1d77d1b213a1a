// Process trees: snapshots of the process table, ending whole trees, and reclaiming Hosts that an
// earlier run of the program left behind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veknative::host {

struct ProcessEntry {
  std::string command_line;  // arguments joined by single spaces
  std::uint32_t pid = 0;
  std::uint32_t parent = 0;
  std::uint32_t group = 0;
};

std::vector<ProcessEntry> process_snapshot();
std::vector<std::uint32_t> process_tree_pids(const std::vector<ProcessEntry>& snapshot, std::uint32_t root);
void end_process_tree(std::uint32_t pid);

// Who holds the sockets listening on a TCP port of this machine (IPv4 and IPv6, any address), as
// seen from one process: `Tree` when every one is held by it, one of its descendants or a member
// of its process group (and one at least listens); `Other` when another process holds one;
// `Nobody` when none listens. Read through /proc: this machine's own network only.
enum class PortHolder { Tree, Other, Nobody };
PortHolder port_holder(std::uint16_t port, std::uint32_t root);
// What holds the port of `base` (the Host's address) when that is not the Host started as `root`:
// a text for the log; nothing when it is that Host or nothing listens there.
std::optional<std::string> launched_host_refusal(std::string_view base, std::uint32_t root);
void kill_process_tree(std::uint32_t pid);
bool looks_like_host_command(std::string_view text);

// The program name of a command line: first word (or quoted text), after the last separator,
// without ".exe", ASCII-lower-cased.
std::string program_name_of(std::string_view command_line);

// Ends the trees of stale Hosts of `checkout` and returns how many were found.
std::size_t stop_stale_hosts(const std::string& checkout);
// The same, restricted to the entries `consider` accepts (the snapshot is still used whole for
// ancestry).
std::size_t stop_stale_hosts_where(const std::string& checkout,
                                   const std::function<bool(const ProcessEntry&)>& consider);
std::size_t reclaim_stale_hosts();

}  // namespace veknative::host
