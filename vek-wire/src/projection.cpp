#include "vek/wire/projection.hpp"

#include <fmt/format.h>

#include <cmath>

#include "text_util.hpp"

namespace vek::wire {

namespace {

// data.a.b…: the value at the path, or nullptr when a key is missing or a step is no object.
const FlatValue* at_path(const FlatValue& root, std::initializer_list<std::string_view> path) {
  const FlatValue* cur = &root;
  for (auto key : path) {
    cur = cur->find(key);
    if (cur == nullptr) return nullptr;
  }
  return cur;
}

std::optional<std::string_view> string_at(const FlatValue& root, std::initializer_list<std::string_view> path) {
  const FlatValue* v = at_path(root, path);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

std::string_view string_or(const FlatValue& root, std::initializer_list<std::string_view> path,
                           std::string_view fallback) {
  return string_at(root, path).value_or(fallback);
}

// The text of a value: its "content" parts of type "text", joined.
std::string text_of(const FlatValue* v) {
  static const FlatValue kNull;
  return read_message_content(v ? *v : kNull, "content").text;
}

std::optional<std::uint32_t> count_at(const FlatValue& data, std::string_view key) {
  const FlatValue* v = data.find(key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return saturating_u32(v->as_number());
}

}  // namespace

std::uint32_t saturating_u32(double v) {
  if (!(v > 0)) return 0;  // negative, zero and NaN
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

std::uint64_t saturating_u64(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

std::string clip_trace_text(std::string_view text, std::size_t limit) {
  std::string out;
  // At most four bytes a character, and the ellipsis.
  out.reserve(std::min(text.size(), limit * 4 + 3));
  std::size_t chars = 0;
  bool pending_blank = false;
  bool clipped = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const auto byte = static_cast<unsigned char>(text[pos]);
    // An ASCII character is its byte.
    const char32_t c = byte < 0x80 ? (++pos, byte) : detail::utf8_next(text, pos);
    if (detail::is_white_space(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) {
      if (chars == limit) {
        clipped = true;
        break;
      }
      out.push_back(' ');
      ++chars;
      pending_blank = false;
    }
    if (chars == limit) {
      clipped = true;
      break;
    }
    if (byte >= 0x80) {
      out.append(text.substr(start, pos - start));
      ++chars;
      continue;
    }
    // A run of ASCII characters other than white space goes in at once, as far as the limit.
    const auto plain = [](char ch) {
      const auto b = static_cast<unsigned char>(ch);
      return b < 0x80 && b != 0x20 && !(b >= 0x09 && b <= 0x0D);
    };
    const std::size_t room = limit - chars;
    std::size_t end = pos;
    while (end < text.size() && end - start < room && plain(text[end])) ++end;
    out.append(text.substr(start, end - start));
    chars += end - start;
    pos = end;
  }
  if (clipped) out.append("\xE2\x80\xA6");
  return out;
}

TraceFields trace_fields(const SessionWireEvent& event) {
  const FlatValue& data = *event.data;
  return {count_at(data, "turn"), count_at(data, "step"), saturating_u64(event.seq), event.time};
}

TraceLine project_trace_fields(const SessionWireEvent& event) {
  const TraceFields fields = trace_fields(event);
  TraceLine line;
  line.kind = event.kind;
  line.turn = fields.turn;
  line.step = fields.step;
  line.seq = fields.seq;
  line.time = fields.time;
  return line;
}

TraceLine project_trace_record(const SessionWireEvent& event) {
  TraceLine line = project_trace_fields(event);
  line.text = trace_text(event);
  return line;
}

std::string trace_text(const SessionWireEvent& event) {
  const FlatValue& data = *event.data;
  const std::string_view kind = event.kind;
  if (kind == "turn/start") return "turn started";
  if (kind == "turn/end") return fmt::format("turn ended: {}", string_or(data, {"reason", "kind"}, "completed"));
  if (kind == "step/start") return "step started";
  if (kind == "step/end") return "step ended";
  if (kind == "tool/call")
    return clip_trace_text(fmt::format("{} {}", string_or(data, {"name"}, "tool"), string_or(data, {"arguments"}, "")),
                           120);
  if (kind == "tool/result") {
    const FlatValue* is_error = at_path(data, {"message", "isError"});
    const bool error = is_error && is_error->as_bool();
    return fmt::format("{}: {}", error ? "error" : "result", clip_trace_text(text_of(at_path(data, {"message"})), 160));
  }
  if (kind == "user/message")
    return fmt::format("{}: {}", string_or(data, {"source", "kind"}, "user"), clip_trace_text(text_of(&data), 160));
  if (kind == "assistant/message")
    return fmt::format("assistant: {}", clip_trace_text(text_of(at_path(data, {"message"})), 160));
  if (kind == "assistant/attempt") return "assistant attempt settled without a message";
  if (kind == "developer/message") return "developer tool updates";
  if (kind == "system/message")
    return fmt::format("system prompt: {} chars", detail::utf8_count(text_of(at_path(data, {"message"}))));
  if (kind == "session/title") return fmt::format("title: {}", string_or(data, {"title"}, ""));
  if (kind == "request/header")
    return fmt::format("request {} / {}", string_or(data, {"header", "config", "provider"}, "?"),
                       string_or(data, {"header", "config", "model"}, "?"));
  if (kind == "request/context") return "request context";
  if (kind == "approval/asked") return fmt::format("approval asked: {}", string_or(data, {"toolName"}, "tool"));
  if (kind == "approval/decided") return fmt::format("approval decided: {}", string_or(data, {"outcome"}, "?"));
  return clip_trace_text(string_or(data, {"text"}, ""), 160);
}

std::optional<std::string_view> tool_result_call_id(const FlatValue& data) {
  const FlatValue* message = data.find("message");
  if (!message) return std::nullopt;
  if (auto id = message->string_member("toolCallId")) return id;
  return string_at(*message, {"source", "callId"});
}

void project_session_event(const SessionWireEvent& event, std::vector<TranscriptEntry>& entries,
                           ToolIndex& tool_index) {
  const FlatValue& data = *event.data;
  const std::string_view kind = event.kind;
  const std::uint64_t seq = saturating_u64(event.seq);

  if (kind == "turn/end") {
    const std::string_view reason = string_or(data, {"reason", "kind"}, "completed");
    if (reason == "completed") return;
    std::string text = "turn ended: ";
    text += reason;
    const auto message = string_at(data, {"reason", "error", "message"});
    if (message && !message->empty()) {
      text += " \xE2\x80\x94 ";
      text += *message;
    }
    entries.emplace_back(TranscriptEntry::Notice{std::move(text), seq});
  } else if (kind == "tool/call") {
    std::string call_id(string_or(data, {"callId"}, ""));
    if (call_id.empty()) return;
    const auto arguments = string_at(data, {"arguments"});
    entries.emplace_back(TranscriptEntry::Tool{
        call_id, std::string(string_or(data, {"name"}, "tool")),
        arguments ? SharedText::shared(*arguments, event.data.store()) : SharedText(), std::nullopt, seq});
    tool_index[std::move(call_id)] = entries.size() - 1;
  } else if (kind == "tool/result") {
    std::string call_id;
    if (auto id = tool_result_call_id(data)) call_id = *id;
    auto it = tool_index.find(call_id);
    if (it == tool_index.end() || it->second >= entries.size()) return;
    auto* tool = entries[it->second].tool();
    if (tool == nullptr) return;
    const FlatValue* message = data.find("message");
    const FlatValue* error = message ? message->find("isError") : nullptr;
    SharedText text = message ? read_shared_message_content(*message, event.data).text : SharedText();
    if (detail::is_blank(text)) {
      const auto reason = string_at(data, {"error", "reason"});
      text = reason ? SharedText::shared(*reason, event.data.store()) : SharedText();
    }
    tool->output = ToolOutput{std::move(text), error && error->as_bool()};
  } else if (kind == "user/message") {
    const auto source = string_at(data, {"source", "kind"});
    if (!source || *source != "user") return;
    SharedMessageContent content = read_shared_message_content(data, event.data);
    if (detail::is_blank(content.text) && content.images.empty()) return;
    entries.emplace_back(TranscriptEntry::User{std::move(content.text), std::move(content.images), seq});
  } else if (kind == "assistant/message") {
    const FlatValue* message = data.find("message");
    if (message == nullptr) return;
    SharedMessageContent content = read_shared_message_content(*message, event.data);
    if (detail::is_blank(content.text) && detail::is_blank(content.reasoning) && content.images.empty()) return;
    entries.emplace_back(TranscriptEntry::Assistant::of(std::move(content.text), std::move(content.reasoning),
                                                        std::move(content.images), seq));
  }
}

TranscriptProjection project_session_events(const std::vector<SessionWireEvent>& events) {
  TranscriptProjection p;
  // At most an entry an event: room made once rather than the entries moved again and again as a
  // long session's come (the room past the last is never touched).
  p.entries.reserve(events.size());
  // The index's buckets made once for the calls to come, not spread again as they do.
  p.tool_index.reserve(static_cast<std::size_t>(
      std::count_if(events.begin(), events.end(), [](const SessionWireEvent& e) { return e.kind == "tool/call"; })));
  for (const auto& e : events) project_session_event(e, p.entries, p.tool_index);
  return p;
}

}  // namespace vek::wire
