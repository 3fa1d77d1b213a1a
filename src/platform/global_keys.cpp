#include "platform/global_keys.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "base/utf8.hpp"

namespace veknative::platform {
namespace {

// The key names of the accelerator texts and their keysyms.
struct NamedKeysym {
  std::string_view name;
  std::uint32_t keysym;
};
constexpr NamedKeysym kNamedKeys[] = {
    {"Return", 0xff0d}, {"Tab", 0xff09},  {"space", 0x20},    {"BackSpace", 0xff08}, {"Delete", 0xffff},
    {"Insert", 0xff63}, {"Home", 0xff50}, {"End", 0xff57},    {"Page_Up", 0xff55},   {"Page_Down", 0xff56},
    {"Up", 0xff52},     {"Down", 0xff54}, {"Left", 0xff51},   {"Right", 0xff53},     {"Print", 0xff61},
    {"Pause", 0xff13},  {"Menu", 0xff67}, {"Escape", 0xff1b},
};

std::optional<std::uint32_t> keysym_of(std::string_view key) {
  if (key.empty()) return std::nullopt;
  for (const auto& named : kNamedKeys)
    if (named.name == key) return named.keysym;
  // F1..F24
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
    int n = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return 0xffbe + std::uint32_t(n - 1);
    return std::nullopt;
  }
  // One character: Latin-1 keysyms are the code point, the rest of Unicode sits at 0x01000000.
  std::size_t pos = 0;
  const char32_t c = base::utf8_next(key, pos);
  if (pos != key.size() || c < 0x20 || (c >= 0x7f && c < 0xa0) || c > 0x10ffff) return std::nullopt;
  if (c <= 0xff) return std::uint32_t(c);
  return 0x01000000u | std::uint32_t(c);
}

}  // namespace

std::optional<Accelerator> parse_accelerator(const std::string& text) {
  Accelerator a;
  std::string_view rest = text;
  // A modifier is taken only while a key follows it, so "CTRL++" is Ctrl with the plus key.
  for (bool more = true; more;) {
    more = false;
    for (auto [prefix, flag] :
         {std::pair<std::string_view, bool*>{"CTRL+", &a.ctrl}, {"ALT+", &a.alt}, {"SHIFT+", &a.shift}}) {
      if (rest.size() > prefix.size() && rest.substr(0, prefix.size()) == prefix && !*flag) {
        *flag = true;
        rest.remove_prefix(prefix.size());
        more = true;
      }
    }
  }
  auto keysym = keysym_of(rest);
  if (!keysym) return std::nullopt;
  a.keysym = *keysym;
  return a;
}

std::unique_ptr<GlobalKeys> GlobalKeys::open_system(std::function<void()> waker) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  return open_x11(std::string(display), std::move(waker));
}

}  // namespace veknative::platform
