#include "host/bind_hint.hpp"

#include <fmt/format.h>

#include "host/text_util.hpp"

namespace veknative::host {

std::string shorten_for_display(std::string_view text) {
  size_t count = 0, cut = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) continue;
    if (count == 179) cut = i;
    ++count;
  }
  if (count <= 180) return std::string(text);
  return std::string(text.substr(0, cut)) + "\u2026";
}

std::string describe_bind_failure_in(std::uint16_t port, std::string_view text,
                                     const std::vector<ProcessEntry>& snapshot) {
  if (contains(text, "EADDRINUSE") || contains(text, "address already in use")) {
    if (port == 0) return {};
    std::string needle = fmt::format("--port {}", port);
    std::vector<const ProcessEntry*> cands;
    for (const auto& e : snapshot)
      if (contains(e.command_line, needle)) cands.push_back(&e);
    if (cands.empty()) return {};
    for (auto* c : cands)
      if (c->parent != 1 && looks_like_host_command(c->command_line))
        return fmt::format(
            "\nport {} is already used by another running VEKNative Host (pid {}: {}); quit that "
            "VEKNative instance (or keep using its window) and retry.",
            port, c->pid, shorten_for_display(c->command_line));
    for (auto* c : cands)
      if (looks_like_host_command(c->command_line))
        return fmt::format(
            "\nport {} is held by a leftover vek web Host (pid {}: {}); stop it and "
            "retry.",
            port, c->pid, shorten_for_display(c->command_line));
    return fmt::format(
        "\nport {} is already in use by pid {} ({}); stop that process or start the Host on "
        "another port.",
        port, cands.front()->pid, shorten_for_display(cands.front()->command_line));
  }
  if (contains(text, "EADDRNOTAVAIL") || contains(text, "address not available")) {
    std::string shown = "the requested bind address";
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      static constexpr std::string_view kPhrase = "address not available ";
      if (auto pos = line.find(kPhrase); pos != std::string_view::npos) {
        auto rest = trim_unicode(line.substr(pos + kPhrase.size()));
        if (!rest.empty()) shown = fmt::format("`{}`", rest);
        break;
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    return fmt::format(
        "\n{} is not an address of any local interface right now (the LAN address changed, the "
        "interface is down, or the VPN dropped); set the Host address back to loopback "
        "(127.0.0.1) or pick the interface's current address, then retry.",
        shown);
  }
  return {};
}

std::string describe_bind_failure(std::uint16_t port, std::string_view text) {
  if ((contains(text, "EADDRINUSE") || contains(text, "address already in use")) && port != 0)
    return describe_bind_failure_in(port, text, process_snapshot());
  return describe_bind_failure_in(port, text, {});
}

}  // namespace veknative::host
