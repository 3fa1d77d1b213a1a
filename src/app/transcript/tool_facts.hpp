// What a tool call's output and arguments yield, worked out once per text and kept in the
// transcript's view cache for the outputs drawn lately (tool_facts.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vek/wire/shared_text.hpp"

namespace veknative::app {
struct TranscriptView;
}

namespace veknative::app::transcript {

struct OutputFacts {
  std::string preview;  // escapes removed, cut to the tool's limit
  std::optional<std::vector<std::pair<std::string, std::string>>> tagged;
  // The first of its lines that is not blank, escapes removed and trimmed (for an error's line in
  // a group of calls): worked out when first asked for.
  std::optional<std::string> first_line;
};

// Outputs are immutable once they arrive, so their facts are kept for the outputs drawn lately,
// keyed by the call, its tool and where the text lies, for as long as the text's memory is held
// (so no other text can lie there): a session shown again finds those of its outputs still there.
class FactsCache {
 public:
  const OutputFacts& get(std::string_view id, std::string_view name, const vek::wire::SharedText& text);
  const std::string& first_line(std::string_view id, std::string_view name, const vek::wire::SharedText& text);
  // A call's line in a group of calls, from its arguments' text (read once, not on each build).
  const std::string& step_line(std::string_view id, std::string_view name, const vek::wire::SharedText& arguments);

 private:
  struct Key {
    std::string id, name;
    std::uintptr_t data;
    std::size_t size;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::string>()(k.id) ^ std::hash<std::string>()(k.name) * 7 ^ (k.data * 31) ^ (k.size * 131);
    }
  };
  struct Entry {
    std::weak_ptr<const void> held;
    OutputFacts facts;
    bool made = false;
    std::optional<std::string> step_line;  // (an entry of a call's arguments)
  };
  OutputFacts& made(std::string_view id, std::string_view name, const vek::wire::SharedText& text);
  // The entry of the text, emptied where the text it was made for is gone.
  Entry& entry_of(std::string_view id, std::string_view name, const vek::wire::SharedText& text);
  std::unordered_map<Key, Entry, Hash> map_;
};
// The open session's cache.
FactsCache& facts_cache(const TranscriptView& app);

}  // namespace veknative::app::transcript
