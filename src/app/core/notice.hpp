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

#include "ui/text_keys.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

// A line for the user in no language yet: a text key and the values of its placeholders, or a
// text as it is (a Host's own message, or a line already worded).
struct NoticeText {
  using Args = std::vector<std::pair<std::string, std::string>>;
  std::optional<ui::UiTextKey> key;
  Args args;             // by placeholder name, each value shown as it is
  std::string verbatim;  // the text without a key

  NoticeText() = default;
  NoticeText(std::string text) : verbatim(std::move(text)) {}
  NoticeText(const char* text) : verbatim(text) {}
  NoticeText(ui::UiTextKey k, const ui::FillPairs& values = {}) : key(k) {
    args.reserve(values.size());
    for (const auto& [name, value] : values) args.emplace_back(std::string(name), value);
  }

  bool empty() const { return !key && verbatim.empty(); }
  // The line in `language`.
  std::string render(ui::UiLanguage language) const {
    if (!key) return verbatim;
    ui::FillPairs pairs;
    pairs.reserve(args.size());
    for (const auto& [name, value] : args) pairs.emplace_back(name, value);
    return ui::ui_text_fill(language, *key, pairs);
  }
  friend bool operator==(const NoticeText&, const NoticeText&) = default;
};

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
inline StatusNotice refusal_notice(std::string_view refused, std::string_view method, std::string_view code,
                             std::string_view message, std::optional<std::string> session_id) {
  StatusNotice n;
  n.text = std::string(refused) + ": " + std::string(message.empty() ? code : message);
  n.details = code.empty() ? std::string(method) : std::string(method) + " [" + std::string(code) + "]";
  n.session_id = std::move(session_id);
  return n;
}

}  // namespace veknative::app
