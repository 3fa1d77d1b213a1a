// The tool-call card: its frame, header, summary line and the body chosen by the tool name
// (terminal, read/write/edit, image, presented files, to-dos, plan, background jobs, generic), the
// blocks the bodies share (panel, key/value table, file chip, output block, item row) and the
// icon and label of each tool.
#include <cmath>
#include <list>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/core/ui_prefs.hpp"
#include "app/core/view_queries.hpp"
#include "app/transcript/state.hpp"
#include "app/files/messages.hpp"
#include "app/files/payloads.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/views.hpp"
#include "app/transcript/payloads.hpp"
#include "model/tool_text.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/transcript.hpp"
#include "ui/texts.hpp"

namespace veknative::app::transcript {

namespace {

using json = nlohmann::json;
using tk::Align;
using tk::Length;
using ui::IconKind;
using ui::UiTextKey;
namespace text_key = ui::text_key;

std::string_view tool_text(ui::UiLanguage language, UiTextKey key) { return ui::ui_text(language, key); }

tk::Element tool_label(std::string text, float size, tk::Color color, bool mono = false) {
  auto t = tk::text(std::move(text)).size(size).line_height(1.3f).color(color);
  if (mono) t.font(tk::Font::mono());
  return t;
}

tk::BoxStyle tool_solid(tk::Color c, float radius) {
  tk::BoxStyle s;
  s.background = c;
  s.border = tk::Border::rounded(radius);
  return s;
}

tk::Element tool_pill(std::string text, float size, tk::Color c, float alpha) {
  return tk::container(tool_label(std::move(text), size, c))
      .padding(tk::Padding(1, 6))
      .style(tool_solid(c.with_alpha(alpha), 999));
}

bool one_of(std::string_view v, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (v == n) return true;
  return false;
}
bool is_terminal(std::string_view n) { return one_of(n, {"bash", "shell", "terminal_send", "terminal_write"}); }

// A string value of an object key, or none (other JSON types count as absent).
const std::string* str_key(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}
const json* key(const json& v, const char* k) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(k);
  return it != v.end() ? &*it : nullptr;
}

// ---- what the output yields, worked out once per output text ----

struct OutputFacts {
  std::string preview;  // escapes removed, cut to the tool's limit
  std::optional<std::vector<std::pair<std::string, std::string>>> tagged;
  // The first of its lines that is not blank, escapes removed and trimmed (for an error's line in
  // a group of calls): worked out when first asked for.
  std::optional<std::string> first_line;
};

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

// Outputs are immutable once they arrive, so their facts are kept for the outputs drawn lately,
// keyed by the call, its tool and where the text lies, for as long as the text's memory is held
// (so no other text can lie there): a session shown again finds those of its outputs still there.
class FactsCache {
 public:
  const OutputFacts& get(std::string_view id, std::string_view name, const vek::wire::SharedText& text) {
    return made(id, name, text);
  }
  const std::string& first_line(std::string_view id, std::string_view name, const vek::wire::SharedText& text) {
    OutputFacts& facts = made(id, name, text);
    if (!facts.first_line) facts.first_line = first_line_of(text);
    return *facts.first_line;
  }
  // A call's line in a group of calls, from its arguments' text (read once, not on each build).
  const std::string& step_line(std::string_view id, std::string_view name, const vek::wire::SharedText& arguments) {
    Entry& entry = entry_of(id, name, arguments);
    if (!entry.step_line) entry.step_line = step_detail(name, arguments);
    return *entry.step_line;
  }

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
  OutputFacts& made(std::string_view id, std::string_view name, const vek::wire::SharedText& text) {
    Entry& entry = entry_of(id, name, text);
    if (!entry.made) {
      entry.facts.preview = output_preview(name, text);
      // Tagged output is small; a huge text is never a list of tags worth a table.
      if (text.size() <= 1024 * 1024)
        entry.facts.tagged = model::parse_markup_output(model::strip_ansi_sequences(text));
      entry.made = true;
    }
    return entry.facts;
  }
  // The entry of the text, emptied where the text it was made for is gone.
  Entry& entry_of(std::string_view id, std::string_view name, const vek::wire::SharedText& text) {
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
  std::unordered_map<Key, Entry, Hash> map_;
};
FactsCache& facts_cache(const TranscriptView& app) { return app.transcript.view_cache.get<FactsCache>(); }

// ---- the derived values of one call ----

struct Call {
  const TranscriptView& app;
  const ui::Palette& p;
  ui::UiLanguage language;
  std::string_view name, input, id;
  const std::optional<vek::wire::ToolOutput>& output;
  json value;
  const OutputFacts* facts = nullptr;
  std::optional<std::string> description, path, command;
  bool collapsed = false;

  const std::string* tagged(std::string_view tag) const {
    if (!facts || !facts->tagged) return nullptr;
    for (const auto& [t, c] : *facts->tagged)
      if (t == tag) return &c;
    return nullptr;
  }
  std::string preview() const { return facts ? facts->preview : std::string(); }
  bool is_error() const { return output && output->is_error; }
};

void derive(Call& c) {
  c.value = json::parse(c.input.begin(), c.input.end(), nullptr, false);
  if (c.value.is_discarded()) c.value = json();
  if (c.output) c.facts = &facts_cache(c.app).get(c.id, c.name, c.output->text);
  if (const auto* d = str_key(c.value, "description")) c.description = *d;
  const char* path_key = key(c.value, "file_path") ? "file_path" : "path";
  if (const json* pv = key(c.value, path_key)) {
    if (pv->is_string()) c.path = pv->get<std::string>();
  }
  if (!c.path) {
    if (const auto* t = c.tagged("path")) c.path = *t;
  }
  for (const char* k : {"command", "cmd", "input"}) {
    if (const json* v = key(c.value, k)) {
      if (v->is_string()) c.command = v->get<std::string>();
      break;
    }
  }
  c.collapsed = c.output && !c.app.transcript.expanded_tool_steps.count(std::string(c.id));
}

tk::Element output_block(const Call& c, std::string_view text, bool is_error) {
  return tool_output_block(c.app, c.p, c.id, text, tool_step_detail(c.app), is_error);
}

// ---- bodies ----

void terminal_body(const Call& c, tk::Flex& body) {
  const std::string command = "$ " + model::truncate_chars(c.command.value_or(""), 600);
  const std::uint64_t k = ui::text_cache_key(c.id, "tool-command", command);
  tk::Flex panel = tk::column({ui::SelectableText(k, command, ui::split_font_runs(command, c.p.text))
                                   .size(10.5f)
                                   .line_height(1.5f)
                                   .width(Length::fill())
                                   .wrapping(tk::Wrapping::WordOrGlyph)
                                   .highlight_color(c.p.blue.with_alpha(0.34f))
                                   .selection(selection_for(c.app, k))
                                   .on_select(selection_message)})
                       .spacing(4)
                       .width(Length::fill());
  if (c.description && !c.description->empty())
    panel.push(tool_label(model::truncate_chars(*c.description, 200), 9.5f, c.p.faint));
  body.push(tool_output_style(c.p, panel));
  if (c.output) body.push(output_block(c, c.preview(), c.is_error()));
}

void read_body(const Call& c, tk::Flex& body) {
  body.push(tool_file_chip(c.p, c.path.value_or(""),
                           Badge{std::string(tool_text(c.language, text_key::FileBadge)), c.p.teal}));
  if (c.output) {
    const auto* content = c.tagged("content");
    body.push(output_block(c, content ? std::string_view(*content) : std::string_view(c.preview()), c.is_error()));
  }
}

void write_body(const Call& c, tk::Flex& body) {
  const auto* content = c.tagged("content");
  Badge badge;
  bool plain = false;  // rules 3 and 4
  if (content && *content == "Created file")
    badge = {std::string(tool_text(c.language, text_key::CreatedBadge)), c.p.green};
  else if (content && *content == "Updated file")
    badge = {std::string(tool_text(c.language, text_key::UpdatedWrite)), c.p.green};
  else if (c.is_error())
    badge = {std::string(tool_text(c.language, text_key::FailedInline)), c.p.red}, plain = true;
  else
    badge = {std::string(tool_text(c.language, text_key::Written)), c.p.green}, plain = true;
  body.push(tool_file_chip(c.p, c.path.value_or(""), badge));
  if (c.output && c.is_error())
    body.push(output_block(c, c.preview(), true));
  else if (plain && content)
    body.push(output_block(c, *content, false));
}

void edit_body(const Call& c, tk::Flex& body) {
  Badge badge = c.is_error() ? Badge{std::string(tool_text(c.language, text_key::FailedInline)), c.p.red}
                             : Badge{std::string(tool_text(c.language, text_key::UpdatedEdit)), c.p.green};
  body.push(tool_file_chip(c.p, c.path.value_or(""), badge));
  std::vector<KeyValueRow> rows;
  if (const auto* s = str_key(c.value, "old_string"))
    rows.push_back({std::string(tool_text(c.language, text_key::Removed)), fmt::format("{} chars", char_count(*s))});
  if (const auto* s = str_key(c.value, "new_string"))
    rows.push_back({std::string(tool_text(c.language, text_key::Inserted)), fmt::format("{} chars", char_count(*s))});
  if (!rows.empty()) body.push(tool_output_style(c.p, tool_card_block(c.p, rows)));
  if (c.output && c.is_error()) body.push(output_block(c, c.preview(), true));
}

void image_body(const Call& c, tk::Flex& body) {
  body.push(
      tool_file_chip(c.p, c.path.value_or(""), Badge{std::string(tool_text(c.language, text_key::Image)), c.p.accent}));
  const auto* content = c.tagged("content");
  body.push(tool_output_style(c.p, tool_card_block(c.p, image_rows(c.language, content ? *content : std::string()))));
  tk::Element note =
      tk::container(
          tk::row({ui::icon(IconKind::Image, 18, c.p.teal),
                   tool_label(std::string(tool_text(c.language, text_key::ImageLoadedAsModel)), 10, c.p.muted)})
              .spacing(8)
              .align_items(Align::Centre))
          .width(Length::fill())
          .padding(9)
          .style(tool_solid(c.p.teal.with_alpha(0.07f), 7));
  body.push(note);
}

void present_body(const Call& c, tk::Flex& body) {
  tk::Flex col = tk::column().spacing(5).width(Length::fill());
  if (const json* files = key(c.value, "files"); files && files->is_array()) {
    const std::size_t limit = tool_step_detail(c.app) ? 8 : 3;
    for (std::size_t i = 0; i < files->size() && i < limit; ++i) {
      const json& f = (*files)[i];
      const auto* path = str_key(f, "path");
      const auto* desc = str_key(f, "description");
      std::string p = path ? *path : std::string();
      col.push(tk::mouse_area(tool_item_row(c.p, IconKind::File, p, desc ? *desc : std::string(),
                                            Badge{std::string(tool_text(c.language, text_key::Presented)), c.p.green}))
                   .on_press(to_msg(msg::FilePreviewOpenLink(p))));
    }
  }
  body.push(tool_output_style(c.p, col));
  if (c.output && c.is_error()) body.push(output_block(c, c.preview(), true));
}

void todo_body(const Call& c, tk::Flex& body) {
  tk::Flex col = tk::column().spacing(4).width(Length::fill());
  if (const json* todos = key(c.value, "todos"); todos && todos->is_array()) {
    const std::size_t limit = tool_step_detail(c.app) ? 10 : 4;
    for (std::size_t i = 0; i < todos->size() && i < limit; ++i) {
      const json& t = (*todos)[i];
      const auto* status = str_key(t, "status");
      const IconKind icon = todo_status_icon(status);
      const tk::Color colour = icon == IconKind::Refresh ? c.p.amber : icon == IconKind::Check ? c.p.green : c.p.faint;
      const auto* content = str_key(t, "content");
      col.push(tk::row({ui::icon(icon, 11, colour),
                        tool_label(model::truncate_chars(content ? *content : "", 160), 10, c.p.muted)})
                   .spacing(7)
                   .align_items(Align::Centre));
    }
  }
  body.push(tool_output_style(c.p, col));
  if (c.output) body.push(tool_label(model::truncate_chars(c.preview(), 160), 9.5f, c.p.faint));
}

void plan_body(const Call& c, tk::Flex& body) {
  const auto* raw = str_key(c.value, "plan");
  const std::string plan = raw ? trim(*raw) : std::string();
  if (!plan.empty()) {
    std::string title;
    std::size_t pos = 0;
    while (pos <= plan.size()) {
      std::size_t nl = plan.find('\n', pos);
      std::string_view line =
          std::string_view(plan).substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
      if (line.starts_with("# ")) {
        title = trim(line.substr(2));
        break;
      }
      if (nl == std::string::npos) break;
      pos = nl + 1;
    }
    if (title.empty()) title = std::string(tool_text(c.language, text_key::Plan));
    tk::Element row =
        tk::row({ui::icon(IconKind::File, 15, c.p.teal),
                 tk::column({tool_label(model::truncate_chars(title, 60), 11.5f, c.p.text),
                             tool_label(std::string(tool_text(c.language, text_key::PlanDocumentClickPreview)), 9.5f,
                                        c.p.faint)})
                     .spacing(2)
                     .width(Length::fill()),
                 tool_label(std::string(tool_text(c.language, text_key::Open)), 9.5f, c.p.teal)})
            .spacing(8)
            .align_items(Align::Centre)
            .width(Length::fill());
    body.push(tk::mouse_area(tool_output_style(c.p, row)).on_press(to_msg(msg::MarkdownReaderOpen({title, plan}))));
  }
  if (c.output) body.push(output_block(c, c.preview(), c.is_error()));
}

void job_output_body(const Call& c, tk::Flex& body) {
  std::vector<KeyValueRow> rows;
  for (const char* k : {"job_id", "timeout_ms", "wait"})
    if (const json* v = key(c.value, k)) rows.push_back({k, v->is_string() ? v->get<std::string>() : v->dump()});
  if (!rows.empty()) body.push(tool_output_style(c.p, tool_card_block(c.p, rows)));
  if (c.output) body.push(output_block(c, c.preview(), c.is_error()));
}

void job_list_body(const Call& c, tk::Flex& body) {
  if (!c.output) return;
  const std::string text = c.preview();
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = std::string_view(text).substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  const std::size_t limit = tool_step_detail(c.app) ? 12 : 4;
  tk::Flex col = tk::column().spacing(5).width(Length::fill());
  for (std::size_t i = 0; i < lines.size() && i < limit; ++i) {
    std::string_view line = lines[i];
    Badge badge{std::string(tool_text(c.language, text_key::JobBadge)), c.p.faint};
    if (line.find(" completed ") != std::string_view::npos)
      badge = {std::string(tool_text(c.language, text_key::CompletedInline)), c.p.green};
    else if (line.find(" running ") != std::string_view::npos)
      badge = {std::string(tool_text(c.language, text_key::RunningTool)), c.p.amber};
    else if (line.find(" failed ") != std::string_view::npos)
      badge = {std::string(tool_text(c.language, text_key::FailedInline)), c.p.red};
    std::string t = trim(line);
    std::string title = t.substr(0, std::min(t.size(), t.find_first_of(" \t")));
    std::string detail(line);
    if (auto at = line.find(" — "); at != std::string_view::npos) {
      std::string_view rest = line.substr(at + std::string_view(" — ").size());
      detail = std::string(rest.substr(0, rest.find(" — ")));
    }
    col.push(tool_item_row(c.p, IconKind::Clock, title, detail, badge));
  }
  body.push(tool_output_style(c.p, col));
}

void job_kill_body(const Call& c, tk::Flex& body) {
  std::vector<KeyValueRow> rows;
  if (const auto* s = str_key(c.value, "job_id"))
    rows.push_back({std::string(tool_text(c.language, text_key::Job)), *s});
  if (const auto* s = str_key(c.value, "reason"))
    rows.push_back({std::string(tool_text(c.language, text_key::Reason)), *s});
  body.push(tool_output_style(c.p, tool_card_block(c.p, rows)));
  if (c.output) body.push(output_block(c, c.preview(), c.is_error()));
}

void generic_body(const Call& c, tk::Flex& body) {
  auto rows = argument_rows(c.input);
  if (!rows.empty()) body.push(tool_output_style(c.p, tool_card_block(c.p, rows)));
  if (c.facts && c.facts->tagged) {
    auto other = markup_rows(*c.facts->tagged);
    if (!other.empty()) body.push(tool_output_style(c.p, tool_card_block(c.p, other)));
    if (const auto* content = c.tagged("content")) body.push(output_block(c, *content, c.is_error()));
  } else if (c.output) {
    body.push(output_block(c, c.preview(), c.is_error()));
  }
}

void add_body(const Call& c, tk::Flex& body) {
  const auto n = c.name;
  if (is_terminal(n))
    terminal_body(c, body);
  else if (one_of(n, {"read", "read_file"}))
    read_body(c, body);
  else if (one_of(n, {"write", "write_file"}))
    write_body(c, body);
  else if (one_of(n, {"edit", "multiedit", "str_replace_editor"}))
    edit_body(c, body);
  else if (n == "read_image")
    image_body(c, body);
  else if (n == "present")
    present_body(c, body);
  else if (one_of(n, {"todo", "todo_write"}))
    todo_body(c, body);
  else if (n == "exit_plan_mode")
    plan_body(c, body);
  else if (one_of(n, {"job_wait", "job_output"}))
    job_output_body(c, body);
  else if (n == "job_list")
    job_list_body(c, body);
  else if (n == "job_kill")
    job_kill_body(c, body);
  else
    generic_body(c, body);
}

std::optional<tk::Element> summary_line(const Call& c) {
  if (c.command) return tool_label(model::truncate_chars("$ " + *c.command, 120), 9.5f, c.p.muted, true);
  if (c.path && !c.path->empty())
    return tk::Element(tk::row({ui::icon(IconKind::File, 11, c.p.faint),
                                tool_label(model::keep_tail_chars(*c.path, 96), 9.5f, c.p.muted, true)})
                           .spacing(6)
                           .align_items(Align::Centre));
  const std::string d = trim(model::describe_tool_call(c.name, c.input));
  if (!d.empty() && d.front() != '{') return tool_label(model::truncate_chars(d, 140), 9.5f, c.p.muted);
  if (c.description && !c.description->empty())
    return tool_label(model::truncate_chars(*c.description, 140), 9.5f, c.p.faint);
  return std::nullopt;
}

}  // namespace

// ---- icons and labels ----

IconKind tool_icon_kind(std::string_view n) {
  if (is_terminal(n)) return IconKind::Bolt;
  if (one_of(n, {"read", "edit", "write", "read_file", "multiedit", "write_file", "present", "exit_plan_mode",
                 "str_replace_editor"}))
    return IconKind::File;
  if (n == "read_image") return IconKind::Image;
  if (one_of(n, {"todo", "todo_write"})) return IconKind::Checklist;
  if (one_of(n, {"job_wait", "job_list", "job_kill", "job_output"})) return IconKind::Clock;
  if (one_of(n, {"grep", "glob", "find", "fetch", "search", "web_fetch", "web_search", "search_web"}))
    return IconKind::Search;
  return IconKind::Cube;
}

IconKind todo_status_icon(const std::string* status) {
  if (status && *status == "in_progress") return IconKind::Refresh;
  if (status && *status == "completed") return IconKind::Check;
  return IconKind::Dot;
}

// ---- the card ----

tk::Element view_tool_card(const TranscriptView& app, std::string_view name, std::string_view input,
                           const std::optional<vek::wire::ToolOutput>& output, std::string_view id) {
  const ui::Palette& p = ui::palette_for(app.appearance);
  Call c{app, p, app.ui_language, name, input, id, output, {}, nullptr, {}, {}, {}, false};
  derive(c);

  tk::Color status_colour = !output ? p.amber : output->is_error ? p.red : p.green;
  std::string status(tool_text(c.language, !output            ? text_key::RunningTool
                                           : output->is_error ? text_key::FailedInline
                                                              : text_key::CompletedInline));
  const std::size_t us = id.rfind('_');
  const std::string short_id(us == std::string_view::npos ? id : id.substr(us + 1));

  tk::Flex head = tk::row({ui::icon(tool_icon_kind(name), 13, p.faint),
                           tool_label(tool_display_label(c.language, name), 11.5f, p.text),
                           tool_label("#" + short_id, 9, p.faint, true), tk::horizontal_space(),
                           tool_pill(status, 9.5f, status_colour, 0.1f)})
                      .spacing(7)
                      .align_items(Align::Centre)
                      .width(Length::fill());
  if (output) head.push(ui::icon(c.collapsed ? IconKind::ChevronRight : IconKind::ChevronDown, 12, p.faint));

  tk::Element header = head;
  if (c.collapsed) {
    if (auto s = summary_line(c)) header = tk::column({head, *s}).spacing(4).width(Length::fill());
  }
  if (output) {
    const ui::Palette pal = p;
    header = tk::button(header)
                 .padding(0)
                 .width(Length::fill())
                 .on_press(to_msg(msg::ToolStepExpandToggle(std::string(id))))
                 .style([pal](const tk::Theme&, tk::ButtonStatus s) {
                   tk::ButtonStyle st;
                   if (s == tk::ButtonStatus::Hovered) st.background = pal.hover;
                   st.text_color = pal.muted;
                   st.border = tk::Border::rounded(6);
                   return st;
                 });
  }
  tk::Flex col = tk::column({header}).spacing(8).width(Length::fill());
  if (!c.collapsed) {
    if (c.description && !c.description->empty() && !is_terminal(name))
      col.push(tool_label(model::truncate_chars(*c.description, 180), 9.5f, p.faint));
    tk::Flex body = tk::column().spacing(8).width(Length::fill());
    add_body(c, body);
    col.push(body);
  }
  tk::BoxStyle card;
  card.background = p.sunken;
  card.border = tk::Border::rounded(10).with(p.border, 1);
  return tk::container(col).width(Length::fill()).padding(10).style(card);
}

// ---- blocks ----

tk::Element tool_output_style(const ui::Palette& p, tk::Element content) {
  return tk::container(std::move(content))
      .width(Length::fill())
      .padding(9)
      .align_x(Align::Start)
      .align_y(Align::Start)
      .style(tool_solid(p.surface, 7));
}

tk::Element tool_card_block(const ui::Palette& p, const std::vector<KeyValueRow>& rows) {
  tk::Flex col = tk::column().spacing(4).width(Length::fill());
  for (const auto& r : rows)
    col.push(tk::row({tk::text(r.key).size(9.5f).line_height(1.3f).color(p.faint).width(Length::fixed(86)),
                      tk::text(model::truncate_chars(r.value, 220))
                          .size(10)
                          .line_height(1.3f)
                          .font(tk::Font::mono())
                          .color(p.muted)
                          .width(Length::fill())
                          .wrapping(tk::Wrapping::WordOrGlyph)})
                 .spacing(8)
                 .align_items(Align::Centre)
                 .width(Length::fill()));
  return col;
}

tk::Element tool_file_chip(const ui::Palette& p, const std::string& path, std::optional<Badge> badge) {
  tk::Flex row =
      tk::row({ui::icon(IconKind::File, 12, p.faint), tool_label(model::keep_tail_chars(path, 96), 10, p.muted, true)})
          .spacing(7)
          .align_items(Align::Centre);
  if (badge) {
    row.width(Length::fill());
    row.push(tk::horizontal_space());
    row.push(tool_pill(badge->text, 9, badge->color, 0.12f));
  }
  tk::Element panel = tool_output_style(p, row);
  if (path.empty()) return panel;
  return tk::mouse_area(panel).on_press(to_msg(msg::FilePreviewOpenLink(path)));
}

OutputLines output_lines(std::string_view text, bool expanded) {
  OutputLines out;
  const std::size_t limit = expanded ? 18 : 4;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (out.lines.size() < limit) {
      std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
      if (line.ends_with('\r')) line.remove_suffix(1);
      out.lines.push_back(model::truncate_chars(line, 150));
    }
    ++out.total;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  for (std::size_t i = 0; i < out.lines.size(); ++i) out.shown += (i ? "\n" : "") + out.lines[i];
  if (out.total > limit) {
    out.hidden = out.total - limit;
    out.shown += fmt::format("\n… {} more lines", out.hidden);
  }
  return out;
}

tk::Element tool_output_block(const TranscriptView& app, const ui::Palette& p, std::string_view key,
                              std::string_view text, bool expanded, bool is_error) {
  OutputLines o = output_lines(text, expanded);
  const tk::Color colour = is_error ? p.red : p.muted;
  std::vector<tk::Span> spans;
  for (std::size_t i = 0; i < o.lines.size(); ++i) {
    if (i) spans.push_back(tk::Span("\n").with_color(colour));
    for (auto& s : ui::split_font_runs(o.lines[i], colour)) spans.push_back(std::move(s));
  }
  if (o.hidden) {
    spans.push_back(tk::Span("\n").with_color(p.faint));
    for (auto& s : ui::split_font_runs(fmt::format("… {} more lines", o.hidden), p.faint))
      spans.push_back(std::move(s));
  }
  const std::uint64_t id = ui::text_cache_key(key, "tool-output", o.shown);
  tk::Element t = ui::SelectableText(id, o.shown, std::move(spans))
                      .size(10)
                      .line_height(1.5f)
                      .width(Length::fill())
                      .wrapping(tk::Wrapping::WordOrGlyph)
                      .highlight_color(p.blue.with_alpha(0.34f))
                      .selection(selection_for(app, id))
                      .on_select(selection_message);
  if (o.total > 18)
    t = tk::scrollable(t).height(Length::fixed(220)).width(Length::fill()).bar_width(10).scroller_width(10);
  return tool_output_style(p, t);
}

std::vector<KeyValueRow> markup_rows(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::vector<KeyValueRow> rows;
  for (const auto& [tag, content] : parts)
    if (tag != "content") rows.push_back({tag, content});
  return rows;
}

tk::Element tool_item_row(const ui::Palette& p, IconKind icon, std::string title, std::string detail,
                          std::optional<Badge> badge) {
  tk::Flex row =
      tk::row({ui::icon(icon, 12, p.faint), tk::column({tool_label(model::truncate_chars(title, 130), 10.5f, p.text),
                                                        tool_label(model::truncate_chars(detail, 180), 9.5f, p.faint)})
                                                .spacing(2)})
          .spacing(8)
          .align_items(Align::Centre);
  if (badge) row.push(tool_pill(badge->text, 9, badge->color, 0.12f));
  return row;
}

std::vector<KeyValueRow> argument_rows(std::string_view input) {
  std::vector<KeyValueRow> rows;
  json v = json::parse(input.begin(), input.end(), nullptr, false);
  if (!v.is_object()) return rows;
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < keys.size() && i < 6; ++i) {
    const json& e = v[keys[i]];
    std::string value;
    if (e.is_null())
      value = "null";
    else if (e.is_boolean())
      value = e.get<bool>() ? "true" : "false";
    else if (e.is_number())
      value = e.dump();
    else if (e.is_string()) {
      const auto& s = e.get_ref<const std::string&>();
      value = char_count(s) <= 180 ? s : fmt::format("{} chars", char_count(s));
    } else {
      value = model::truncate_chars(e.dump(), 140);
    }
    rows.push_back({keys[i], std::move(value)});
  }
  return rows;
}

std::vector<KeyValueRow> image_rows(ui::UiLanguage language, std::string_view content) {
  std::vector<KeyValueRow> rows;
  std::string_view first = content.substr(0, content.find(','));
  std::string t = trim(first);
  std::string word = t.substr(0, std::min(t.size(), t.find_first_of(" \t\n")));
  rows.push_back(
      {std::string(tool_text(language, text_key::ContentType)), word.find('/') != std::string::npos ? word : "image"});
  std::size_t pos = 0;
  while (pos <= content.size()) {
    std::size_t comma = content.find(',', pos);
    std::string piece =
        trim(content.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (piece.find("px") != std::string::npos) {
      rows.push_back({std::string(tool_text(language, text_key::Dimensions)), piece});
    } else if (piece.ends_with(" bytes")) {
      std::string num = trim(std::string_view(piece).substr(0, piece.size() - 6));
      std::string value = piece;
      try {
        std::size_t used = 0;
        double n = std::stod(num, &used);
        if (used == num.size() && std::isfinite(n))
          value = n >= 1024 ? fmt::format("{:.1f} KB", n / 1024) : fmt::format("{} bytes", n);
      } catch (...) {
      }
      rows.push_back({std::string(tool_text(language, text_key::Size)), value});
    }
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return rows;
}

// ---- tool steps ----

std::string step_detail(std::string_view name, std::string_view input) {
  json v = json::parse(input.begin(), input.end(), nullptr, false);
  if (v.is_discarded()) v = json();
  for (const char* k : {"command", "cmd", "input"}) {
    if (const json* e = key(v, k)) {
      if (e->is_string()) return "$ " + model::truncate_chars(e->get<std::string>(), 96);
      break;
    }
  }
  for (const char* k : {"file_path", "path"}) {
    if (const json* e = key(v, k)) {
      if (e->is_string()) return model::keep_tail_chars(e->get<std::string>(), 80);
      break;
    }
  }
  std::string d = trim(model::describe_tool_call(name, input));
  if (d.empty() || d.front() == '{') return {};
  return model::truncate_chars(d, 96);
}

tk::Element view_tool_steps(const TranscriptView& app, const model::ToolStepGroup& group, const Items& items,
                            bool expanded) {
  const ui::UiLanguage language = app.ui_language;
  const ui::Palette& p = ui::palette_for(app.appearance);
  const ui::Palette pal = p;
  auto hover = [pal](const tk::Theme&, tk::ButtonStatus s) {
    tk::ButtonStyle st;
    if (s == tk::ButtonStatus::Hovered) st.background = pal.hover;
    st.text_color = pal.muted;
    st.border = tk::Border::rounded(6);
    return st;
  };
  tk::Color state_colour = group.failed > 0 ? p.red : group.live ? p.amber : p.faint;
  std::string state = group.failed > 0
                          ? ui::ui_text_fill(language, text_key::CountFailed, {{"count", std::to_string(group.failed)}})
                      : group.live ? std::string(tool_text(language, text_key::RunningGroup))
                                   : std::string(tool_text(language, text_key::DoneInline));
  tk::Element head =
      tk::row(
          {ui::icon(expanded ? IconKind::ChevronDown : IconKind::ChevronRight, 12, p.faint),
           ui::icon(IconKind::Sparkle, 12, state_colour),
           tool_label(std::string(tool_text(language, text_key::DeepAnalysis)), 11.5f, p.muted), tk::horizontal_space(),
           tool_label(ui::ui_text_fill(language, text_key::CountCalls, {{"count", std::to_string(group.items.size())}}),
                      10, p.faint),
           tool_label(" · ", 10, p.faint), tool_label(state, 10, state_colour)})
          .spacing(7)
          .align_items(Align::Centre)
          .width(Length::fill());
  tk::Element header = tk::button(tk::container(head)
                                      .width(Length::fill())
                                      .height(Length::fixed(30))
                                      .padding(tk::Padding(0, 8))
                                      .align_y(Align::Centre))
                           .padding(0)
                           .width(Length::fill())
                           .on_press(to_msg(msg::ToolGroupExpandSet({group.key, !expanded})))
                           .style(hover);
  tk::Flex block = tk::column({header}).spacing(0).width(Length::fill());
  if (expanded) {
    tk::Flex list = tk::column().spacing(4).width(Length::fill());
    const std::size_t n = group.items.size();
    std::size_t from = 0;
    if (group.live && n > 7) {
      from = n - 7;
      list.push(tk::container(tk::row({tool_label(ui::ui_text_fill(language, text_key::CountEarlierCalls,
                                                                   {{"count", std::to_string(n - 7)}}),
                                                  9, p.faint)})
                                  .align_items(Align::Centre))
                    .width(Length::fill())
                    .height(Length::fixed(16)));
    }
    for (std::size_t k = from; k < n; ++k) {
      const std::size_t r = group.items[k];
      if (r >= items.size()) continue;
      const auto* call = items[r].tool();
      if (!call) continue;
      if (!group.live && call->output && app.transcript.expanded_tool_steps.count(call->call_id)) {
        list.push(view_tool_card(app, call->name, call->arguments, call->output, call->call_id));
        continue;
      }
      tk::Color c = !call->output ? p.amber : call->output->is_error ? p.red : p.green;
      std::string st(tool_text(language, !call->output            ? text_key::RunningTool
                                         : call->output->is_error ? text_key::FailedInline
                                                                  : text_key::CompletedInline));
      tk::Element line =
          tk::row({ui::icon(tool_icon_kind(call->name), 11, c),
                   tool_label(model::truncate_chars(tool_display_label(language, call->name), 24), 10.5f, p.muted),
                   tk::text(facts_cache(app).step_line(call->call_id, call->name, call->arguments))
                       .size(9.5f)
                       .line_height(1.3f)
                       .font(tk::Font::mono())
                       .color(p.faint)
                       .wrapping(tk::Wrapping::None),
                   tk::horizontal_space(), tool_label(st, 9, c)})
              .spacing(7)
              .align_items(Align::Centre)
              .width(Length::fill());
      tk::Flex cells =
          tk::column(
              {tk::container(line).width(Length::fill()).height(Length::fixed(22)).align_y(Align::Centre).clip()})
              .spacing(0)
              .width(Length::fill());
      bool error_line = false;
      if (call->output && call->output->is_error) {
        if (const std::string& piece = facts_cache(app).first_line(call->call_id, call->name, call->output->text);
            !piece.empty()) {
          cells.push(tk::container(tool_label(model::truncate_chars(piece, 150), 9, p.red))
                         .width(Length::fill())
                         .height(Length::fixed(14))
                         .padding(tk::Padding(0, 0, 0, 18))
                         .clip());
          error_line = true;
        }
      }
      tk::Element step = tk::container(cells)
                             .width(Length::fill())
                             .height(Length::fixed(error_line ? 36.f : 22.f))
                             .padding(tk::Padding(0, 6));
      if (call->output)
        step = tk::button(step)
                   .padding(0)
                   .width(Length::fill())
                   .on_press(to_msg(msg::ToolStepExpandToggle(call->call_id)))
                   .style(hover);
      list.push(step);
    }
    block.push(tk::container(list).width(Length::fill()).padding(8));
  }
  return tk::container(block).width(Length::fill());
}

}  // namespace veknative::app::transcript
