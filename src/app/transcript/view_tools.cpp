// The tool-call card: its frame, header, summary line and the body chosen by the tool name
// (terminal, read/write/edit, image, presented files, to-dos, plan, background jobs, generic), the
// icon of each tool, and the label, fill and pill the tool views share. The blocks the bodies are
// built of are in view_tool_blocks.cpp, a group of calls in view_tool_steps.cpp, what an output
// yields in tool_facts.cpp.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/core/ui_prefs.hpp"
#include "app/core/view_queries.hpp"
#include "app/transcript/state.hpp"
#include "app/transcript/tool_facts.hpp"
#include "app/files/messages.hpp"
#include "app/files/payloads.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/views.hpp"
#include "app/transcript/payloads.hpp"
#include "vek/wire/json_access.hpp"
#include "model/tool_text.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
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

bool one_of(std::string_view v, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (v == n) return true;
  return false;
}
bool is_terminal(std::string_view n) { return one_of(n, {"bash", "shell", "terminal_send", "terminal_write"}); }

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
  if (const auto* d = vek::wire::json_string_member(c.value, "description")) c.description = *d;
  const char* path_key = vek::wire::json_member(c.value, "file_path") ? "file_path" : "path";
  if (const json* pv = vek::wire::json_member(c.value, path_key)) {
    if (pv->is_string()) c.path = pv->get<std::string>();
  }
  if (!c.path) {
    if (const auto* t = c.tagged("path")) c.path = *t;
  }
  for (const char* k : {"command", "cmd", "input"}) {
    if (const json* v = vek::wire::json_member(c.value, k)) {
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
                                   .highlight_color(c.p.blue.with_alpha(ui::kReadingSelectionAlpha))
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
  if (const auto* s = vek::wire::json_string_member(c.value, "old_string"))
    rows.push_back({std::string(tool_text(c.language, text_key::Removed)), fmt::format("{} chars", char_count(*s))});
  if (const auto* s = vek::wire::json_string_member(c.value, "new_string"))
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
          .style(solid_box(c.p.teal.with_alpha(0.07f), 7));
  body.push(note);
}

void present_body(const Call& c, tk::Flex& body) {
  tk::Flex col = tk::column().spacing(5).width(Length::fill());
  if (const json* files = vek::wire::json_member(c.value, "files"); files && files->is_array()) {
    const std::size_t limit = tool_step_detail(c.app) ? 8 : 3;
    for (std::size_t i = 0; i < files->size() && i < limit; ++i) {
      const json& f = (*files)[i];
      const auto* path = vek::wire::json_string_member(f, "path");
      const auto* desc = vek::wire::json_string_member(f, "description");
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
  if (const json* todos = vek::wire::json_member(c.value, "todos"); todos && todos->is_array()) {
    const std::size_t limit = tool_step_detail(c.app) ? 10 : 4;
    for (std::size_t i = 0; i < todos->size() && i < limit; ++i) {
      const json& t = (*todos)[i];
      const auto* status = vek::wire::json_string_member(t, "status");
      const IconKind icon = todo_status_icon(status);
      const tk::Color colour = icon == IconKind::Refresh ? c.p.amber : icon == IconKind::Check ? c.p.green : c.p.faint;
      const auto* content = vek::wire::json_string_member(t, "content");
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
  const auto* raw = vek::wire::json_string_member(c.value, "plan");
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
    if (const json* v = vek::wire::json_member(c.value, k))
      rows.push_back({k, v->is_string() ? v->get<std::string>() : v->dump()});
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
  if (const auto* s = vek::wire::json_string_member(c.value, "job_id"))
    rows.push_back({std::string(tool_text(c.language, text_key::Job)), *s});
  if (const auto* s = vek::wire::json_string_member(c.value, "reason"))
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
                           tool_pill(status, 9.5f, status_colour, ui::kSoftFillAlpha)})
                      .spacing(7)
                      .align_items(Align::Centre)
                      .width(Length::fill());
  if (output) head.push(ui::icon(c.collapsed ? IconKind::ChevronRight : IconKind::ChevronDown, 12, p.faint));

  tk::Element header = head;
  if (c.collapsed) {
    if (auto s = summary_line(c)) header = tk::column({head, *s}).spacing(4).width(Length::fill());
  }
  if (output) {
    header = tk::button(header)
                 .padding(0)
                 .width(Length::fill())
                 .on_press(to_msg(msg::ToolStepExpandToggle(std::string(id))))
                 .style(tool_header_button(p));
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

// ---- the label, fill, pill and header button of the tool views ----

tk::Element tool_label(std::string text, float size, tk::Color color, bool mono) {
  auto t = tk::text(std::move(text)).size(size).line_height(1.3f).color(color);
  if (mono) t.font(tk::Font::mono());
  return t;
}

tk::BoxStyle solid_box(tk::Color c, float radius) {
  tk::BoxStyle s;
  s.background = c;
  s.border = tk::Border::rounded(radius);
  return s;
}

tk::ButtonStyleFn tool_header_button(const ui::Palette& p) {
  return [pal = p](const tk::Theme&, tk::ButtonStatus s) {
    tk::ButtonStyle st;
    if (s == tk::ButtonStatus::Hovered) st.background = pal.hover;
    st.text_color = pal.muted;
    st.border = tk::Border::rounded(6);
    return st;
  };
}

tk::Element tool_pill(std::string text, float size, tk::Color c, float alpha) {
  return tk::container(tool_label(std::move(text), size, c))
      .padding(tk::Padding(1, 6))
      .style(solid_box(c.with_alpha(alpha), ui::kPillRadius));
}

}  // namespace veknative::app::transcript
