#include "model/tool_text.hpp"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace veknative::model {

using base::kEllipsis;
using nlohmann::json;

namespace {

bool one_of(std::string_view id, std::initializer_list<std::string_view> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool is_terminal_tool(std::string_view id) { return one_of(id, {"bash", "shell", "terminal_send", "terminal_write"}); }

// The first of `keys` whose value in the object is a JSON string.
const std::string* first_string(const json& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_object()) return nullptr;
  for (auto key : keys) {
    auto it = value.find(key);
    if (it != value.end() && it->is_string()) return it->get_ptr<const std::string*>();
  }
  return nullptr;
}

bool is_tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t max) {
  const std::size_t cut = base::utf8_offset_of_char(text, max);
  if (cut >= text.size()) return std::string(text);
  std::string out(text.substr(0, cut));
  out += kEllipsis;
  return out;
}

std::string keep_tail_chars(std::string_view text, std::size_t max) {
  const std::size_t count = base::utf8_count(text);
  if (count <= max) return std::string(text);
  std::string out(kEllipsis);
  out += '/';
  out += base::utf8_suffix(text, max >= 2 ? max - 2 : 0);
  return out;
}

std::string strip_ansi_sequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = base::utf8_next(text, pos);
    if (c != 0x1B) {
      out.append(text.substr(start, pos - start));
      continue;
    }
    if (pos >= text.size()) break;  // a lone ESC at the end
    const char32_t kind = base::utf8_next(text, pos);
    if (kind == '[') {
      bool found = false;
      while (pos < text.size()) {
        const char32_t f = base::utf8_next(text, pos);
        if (f >= 0x40 && f <= 0x7E) {
          found = true;
          break;
        }
      }
      if (!found) break;
    } else if (kind == ']') {
      bool found = false;
      while (pos < text.size()) {
        const char32_t f = base::utf8_next(text, pos);
        if (f == 0x07) {
          found = true;
          break;
        }
        if (f == 0x1B && pos < text.size() && text[pos] == '\\') {
          ++pos;
          found = true;
          break;
        }
      }
      if (!found) break;
    }
    // Any other character after ESC is dropped with it.
  }
  return out;
}

std::string_view tool_display_name(std::string_view id) {
  if (is_terminal_tool(id)) return "Terminal command";
  if (one_of(id, {"read", "read_file"})) return "Read file";
  if (one_of(id, {"edit", "multiedit", "str_replace_editor"})) return "Edit file";
  if (one_of(id, {"write", "write_file"})) return "Write file";
  if (one_of(id, {"todo", "todo_write"})) return "Update todos";
  if (one_of(id, {"grep", "search"})) return "Search";
  if (one_of(id, {"glob", "find"})) return "Find files";
  if (one_of(id, {"fetch", "web_fetch"})) return "Fetch URL";
  if (one_of(id, {"web_search", "search_web"})) return "Web search";
  if (id == "present") return "Present files";
  if (id == "exit_plan_mode") return "Plan document";
  if (one_of(id, {"job_wait", "job_output"})) return "Background job output";
  if (id == "job_list") return "Background jobs";
  if (id == "job_kill") return "Cancel background job";
  if (id == "read_image") return "Read image";
  return "Tool call";
}

std::optional<std::string> json_first_string(const json& value, std::string_view first, std::string_view second) {
  if (const auto* s = first_string(value, {first, second})) return *s;
  return std::nullopt;
}

std::string describe_tool_call(std::string_view id, std::string_view input) {
  json value = json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return truncate_chars(input, 200);

  if (is_terminal_tool(id)) {
    const auto* cmd = first_string(value, {"command", "cmd", "input"});
    return "$ " + (cmd ? truncate_chars(*cmd, 240) : std::string());
  }
  if (one_of(id, {"read", "edit", "write", "read_file", "multiedit", "write_file", "str_replace_editor"})) {
    const auto* path = first_string(value, {"path", "file_path", "filePath", "file"});
    return path ? *path : std::string();
  }
  if (one_of(id, {"grep", "search"})) {
    const auto* pattern = first_string(value, {"pattern", "query", "regex"});
    const auto* scope = first_string(value, {"path", "include", "glob"});
    std::string out = pattern ? *pattern : std::string();
    if (scope && !scope->empty()) {
      out += "  \xC2\xB7  ";
      out += *scope;
    }
    return out;
  }
  if (one_of(id, {"glob", "find"})) return json_first_string(value, "pattern", "glob").value_or("");
  if (one_of(id, {"web_search", "search_web"})) return json_first_string(value, "query", "q").value_or("");
  if (one_of(id, {"fetch", "web_fetch"})) {
    const auto* url = first_string(value, {"url"});
    return url ? *url : std::string();
  }
  if (one_of(id, {"todo", "todo_write"})) {
    std::size_t count = 0;
    if (value.is_object()) {
      auto it = value.find("todos");
      if (it != value.end() && it->is_array()) count = it->size();
    }
    return fmt::format("{} item(s)", count);
  }
  if (id == "ask_user_question") return json_first_string(value, "question", "prompt").value_or("");
  const auto* any = first_string(value, {"command", "path", "query", "url", "description", "prompt", "objective"});
  return truncate_chars(any ? std::string_view(*any) : input, 200);
}

std::string tool_output_preview(std::string_view id, std::string_view output) {
  std::size_t limit = 2000;
  if (is_terminal_tool(id)) {
    limit = 4000;
  } else if (one_of(id, {"read", "read_file", "grep", "search", "glob", "find", "fetch", "web_fetch", "web_search",
                         "search_web"})) {
    limit = 2400;
  }
  return truncate_chars(strip_ansi_sequences(output), limit);
}

std::optional<std::vector<std::pair<std::string, std::string>>> parse_markup_output(std::string_view text) {
  std::string_view rest = base::trim_ascii(text);
  if (rest.empty() || rest.front() != '<') return std::nullopt;
  std::vector<std::pair<std::string, std::string>> sections;
  while (!rest.empty()) {
    if (rest.front() != '<') return std::nullopt;
    const auto gt = rest.find('>');
    if (gt == std::string_view::npos) return std::nullopt;
    const std::string_view tag = rest.substr(1, gt - 1);
    if (tag.empty() || tag.front() == '/' || !std::all_of(tag.begin(), tag.end(), is_tag_char)) {
      return std::nullopt;
    }
    const std::string_view after = rest.substr(gt + 1);
    const std::string closing = "</" + std::string(tag) + ">";
    const auto close = after.find(closing);
    if (close == std::string_view::npos) return std::nullopt;
    sections.emplace_back(std::string(tag), std::string(base::trim_ascii(after.substr(0, close))));
    rest = base::trim_ascii_start(after.substr(close + closing.size()));
  }
  return sections;
}

}  // namespace veknative::model
