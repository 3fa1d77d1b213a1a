// A notice: what the window tells the user about something they did or something that happened to
// a session. Its text is a text key with its arguments (or a text given as it is, such as a Host's
// own message), worded in the interface language when it is drawn, so that a notice standing when
// the language changes reads in the new one; method names, error codes and ids stay on its details
// line. It belongs to the session it is about (shown only while that session is the one on
// screen) or, without one, to the window; the window's status line draws it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/rpc_failure.hpp"
#include "ui/label_join.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

// A line for the user in no language yet: a text key and the values of its placeholders, or a
// text as it is (a Host's own message, a system's error, a path), and what follows it, each part
// worded on its own ("<label>: <the system's error>").
struct NoticeText {
  using Args = std::vector<std::pair<std::string, std::string>>;
  std::optional<ui::UiTextKey> key;
  Args args;  // by placeholder name, each value shown as it is
  // By placeholder name, values that are texts of the interface themselves, worded with the line.
  std::vector<std::pair<std::string, NoticeText>> worded_args;
  std::string verbatim;          // the text without a key
  std::vector<NoticeText> tail;  // the parts that follow, in order
  bool label = false;            // a label before its tail: one space between, none after "："

  NoticeText() = default;
  NoticeText(std::string text) : verbatim(std::move(text)) {}
  NoticeText(const char* text) : verbatim(text) {}
  NoticeText(ui::UiTextKey k, const ui::FillPairs& values = {}) : key(k) {
    args.reserve(values.size());
    for (const auto& [name, value] : values) args.emplace_back(std::string(name), value);
  }

  bool empty() const {
    if (key || !verbatim.empty()) return false;
    for (const auto& part : tail)
      if (!part.empty()) return false;
    return true;
  }
  // This text with the placeholder `name` filled by `value`, worded with it.
  NoticeText with(std::string name, NoticeText value) && {
    worded_args.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
  }
  // This text with `part` after it.
  NoticeText& then(NoticeText part) & {
    tail.push_back(std::move(part));
    return *this;
  }
  NoticeText then(NoticeText part) && {
    tail.push_back(std::move(part));
    return std::move(*this);
  }
  // The line in `language`.
  std::string render(ui::UiLanguage language) const {
    std::string line = verbatim;
    if (key) {
      ui::FillPairs pairs;
      pairs.reserve(args.size() + worded_args.size());
      for (const auto& [name, value] : args) pairs.emplace_back(name, value);
      for (const auto& [name, value] : worded_args) pairs.emplace_back(name, value.render(language));
      line = ui::ui_text_fill(language, *key, pairs);
    }
    std::string rest;
    for (const auto& part : tail) rest += part.render(language);
    return label ? ui::label_then(line, rest) : line + rest;
  }
  // Written out, not defaulted: checking a defaulted one, clang asks whether this type (it holds
  // its own kind) can be made empty before it is complete, and keeps the answer "no" from then on.
  friend bool operator==(const NoticeText& a, const NoticeText& b) {
    return a.key == b.key && a.args == b.args && a.worded_args == b.worded_args && a.verbatim == b.verbatim &&
           a.tail == b.tail && a.label == b.label;
  }
};

// A text that reads in one language whatever the interface language (the Host's news and the
// requests sent to it in English, a few texts the window keeps in Chinese): worded now, then shown
// as it is.
inline NoticeText kept_in(ui::UiLanguage language, const NoticeText& text) { return NoticeText(text.render(language)); }

// "<label>: <detail>": the label worded, the detail (a system's or the Host's own text) as given.
inline NoticeText label_detail(ui::UiTextKey label, std::string_view detail) {
  return NoticeText(label).then(": " + std::string(detail));
}

// "<label> <value>" as `ui::label_then` joins them, the label worded, the value as given.
inline NoticeText label_value(ui::UiTextKey label, std::string value) {
  NoticeText text(label);
  text.label = true;
  return std::move(text).then(std::move(value));
}

struct StatusNotice {
  NoticeText text;                        // worded when drawn
  std::string details;                    // codes and names for the details line; may be empty
  std::optional<std::string> session_id;  // the session it is about; none: the window's own
  bool error = true;                      // a failure, else a confirmation
  friend bool operator==(const StatusNotice&, const StatusNotice&) = default;
};

// Whether the notice shows while `selected` is the session on screen.
inline bool notice_shown(const StatusNotice& notice, const std::optional<std::string>& selected) {
  return !notice.session_id || notice.session_id == selected;
}

// The Host's refusal of a call as a notice: "<refused>: <message>" (the code when the Host gave no
// message), the call and the code on the details line.
inline StatusNotice refusal_notice(NoticeText refused, std::string_view method, std::string_view code,
                                   std::string_view message, std::optional<std::string> session_id) {
  StatusNotice n;
  n.text = std::move(refused).then(": " + std::string(message.empty() ? code : message));
  n.details = code.empty() ? std::string(method) : std::string(method) + " [" + std::string(code) + "]";
  n.session_id = std::move(session_id);
  return n;
}

// The same, worded by `refused_message`, a text whose {message} is the Host's own words (quoted
// where the interface reads in another language than the Host writes).
inline StatusNotice worded_refusal_notice(ui::UiTextKey refused_message, std::string_view method, std::string_view code,
                                          std::string_view message, std::optional<std::string> session_id) {
  StatusNotice n = refusal_notice(NoticeText(), method, code, message, std::move(session_id));
  n.text = NoticeText(refused_message, {{"message", std::string(message.empty() ? code : message)}});
  return n;
}

// A failed call as a notice: the Host's refusal as `worded_refusal_notice` words it; a request
// whose answer never came (`failure`) in the window's words for what became of it, the client's
// own (the call, an address, its transport's text) left to the log.
inline StatusNotice call_failure_notice(protocol::RpcFailure failure, ui::UiTextKey refused_message,
                                        std::string_view method, std::string_view code, std::string_view message,
                                        std::optional<std::string> session_id) {
  if (failure == protocol::RpcFailure::Refused)
    return worded_refusal_notice(refused_message, method, code, message, std::move(session_id));
  StatusNotice n;
  n.text = NoticeText(failure == protocol::RpcFailure::Unreachable  ? ui::text_key::CouldNotReachHost
                      : failure == protocol::RpcFailure::AnswerLost ? ui::text_key::HostsAnswerLostMay
                                                                    : ui::text_key::HostDidNotAnswer);
  n.session_id = std::move(session_id);
  return n;
}

}  // namespace veknative::app
