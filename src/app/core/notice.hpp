// A notice: what the window tells the user about something they did or something that happened to
// a session. It speaks the user's language; method names, error codes and ids stay on its details
// line. It belongs to the session it is about (shown only while that session is the one on
// screen) or, without one, to the window; the window's status line draws it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veknative::app {

struct StatusNotice {
  std::string text;                       // in the interface language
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
