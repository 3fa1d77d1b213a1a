// Payload types of the guest room's messages: the invite box's text and an answer to a room's question.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veknative::app {

// The invite box's whole text after an edit: typed (kept as typed, so that a space stays while the
// user types on) or arriving at once, as a paste does (tidied to one line).
struct InviteEdit {
  InviteEdit() = default;
  InviteEdit(std::string text, bool typed = false)
      : text(std::move(text)), typed(typed) {}  // NOLINT(google-explicit-constructor)
  InviteEdit(const char* text) : text(text) {}  // NOLINT(google-explicit-constructor)
  std::string text;
  bool typed = false;
  bool passcode = false;  // the passcode field beside an invite that came without one
  friend bool operator==(const InviteEdit&, const InviteEdit&) = default;
};
// The saved rooms' file written, or why not; `set_aside` when the write was to set an unreadable
// file aside first.
struct SavedRoomsWritten {
  std::optional<std::string> error;
  bool set_aside = false;
  friend bool operator==(const SavedRoomsWritten&, const SavedRoomsWritten&) = default;
};
struct RoomAnswer {
  std::string question_id;
  std::vector<std::string> answers;
  friend bool operator==(const RoomAnswer&, const RoomAnswer&) = default;
};

}  // namespace veknative::app
