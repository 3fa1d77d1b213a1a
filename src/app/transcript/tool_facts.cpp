// What a tool call's output and arguments yield (the output's preview, its tagged parts and first
// line; the call's line in a group of calls), worked out once and kept for the outputs drawn lately.
#include "app/transcript/tool_facts.hpp"

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "app/transcript/state.hpp"
#include "app/transcript/views.hpp"
#include "model/tool_text.hpp"
#include "vek/wire/json_access.hpp"

namespace veknative::app::transcript {

namespace {

using json = nlohmann::json;

// The preview without stripping the whole of a huge output: stripping a long enough prefix gives
// the same cut text.
std::string output_preview(std::string_view name, std::string_view text) {
  constexpr std::size_t kPrefix = 64 * 1024;
  if (text.size() <= kPrefix) return model::tool_output_preview(name, text);
  std::string head = model::tool_output_preview(name, text.substr(0, kPrefix));
  if (head.ends_with("…")) return head;
  return model::tool_output_preview(name, text);
}

// The first line that is not blank of an output's first 64 KiB, escapes removed and trimmed.
std::string first_line_of(std::string_view text) {
  const std::string clean = model::strip_ansi_sequences(text.substr(0, 64 * 1024));
  for (std::size_t pos = 0; pos <= clean.size();) {
    const std::size_t nl = clean.find('\n', pos);
    std::string piece =
        trim(std::string_view(clean).substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
    if (!piece.empty() || nl == std::string::npos) return piece;
    pos = nl + 1;
  }
  return {};
}

}  // namespace

const OutputFacts& FactsCache::get(std::string_view id, std::string_view name, const vek::wire::SharedText& text) {
  return made(id, name, text);
}

const std::string& FactsCache::first_line(std::string_view id, std::string_view name,
                                          const vek::wire::SharedText& text) {
  OutputFacts& facts = made(id, name, text);
  if (!facts.first_line) facts.first_line = first_line_of(text);
  return *facts.first_line;
}

const std::string& FactsCache::step_line(std::string_view id, std::string_view name,
                                         const vek::wire::SharedText& arguments) {
  Entry& entry = entry_of(id, name, arguments);
  if (!entry.step_line) entry.step_line = step_detail(name, arguments);
  return *entry.step_line;
}

OutputFacts& FactsCache::made(std::string_view id, std::string_view name, const vek::wire::SharedText& text) {
  Entry& entry = entry_of(id, name, text);
  if (!entry.made) {
    entry.facts.preview = output_preview(name, text);
    // Tagged output is small; a huge text is never a list of tags worth a table.
    if (text.size() <= 1024 * 1024) entry.facts.tagged = model::parse_markup_output(model::strip_ansi_sequences(text));
    entry.made = true;
  }
  return entry.facts;
}

FactsCache::Entry& FactsCache::entry_of(std::string_view id, std::string_view name, const vek::wire::SharedText& text) {
  Key k{std::string(id), std::string(name), reinterpret_cast<std::uintptr_t>(text.data()), text.size()};
  auto it = map_.find(k);
  if (it != map_.end()) {
    if (!it->second.held.expired()) return it->second;
    it->second = Entry{text.held(), {}, false, {}};
    return it->second;
  }
  if (map_.size() > 512) map_.clear();
  return map_.emplace(std::move(k), Entry{text.held(), {}, false, {}}).first->second;
}

FactsCache& facts_cache(const TranscriptView& app) { return app.transcript.view_cache.get<FactsCache>(); }

std::string step_detail(std::string_view name, std::string_view input) {
  json v = json::parse(input.begin(), input.end(), nullptr, false);
  if (v.is_discarded()) v = json();
  for (const char* k : {"command", "cmd", "input"}) {
    if (const json* e = vek::wire::json_member(v, k)) {
      if (e->is_string()) return "$ " + model::truncate_chars(e->get<std::string>(), 96);
      break;
    }
  }
  for (const char* k : {"file_path", "path"}) {
    if (const json* e = vek::wire::json_member(v, k)) {
      if (e->is_string()) return model::keep_tail_chars(e->get<std::string>(), 80);
      break;
    }
  }
  std::string d = trim(model::describe_tool_call(name, input));
  if (d.empty() || d.front() == '{') return {};
  return model::truncate_chars(d, 96);
}

}  // namespace veknative::app::transcript
