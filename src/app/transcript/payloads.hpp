// Payload types of the transcript's messages.
#pragma once

#include <cstdint>
#include <string>

#include "vek/wire/shared_text.hpp"

namespace veknative::app {

struct TranscriptContext {
  std::uint32_t tag = 0;
  std::uint64_t value = 0;
  friend bool operator==(const TranscriptContext&, const TranscriptContext&) = default;
};
// The transcript's follow-the-end scrolling as the transcript keeps it: where it is scrolled to,
// how high its viewport is, whether it follows the end, whether a jump to the end is on its way and
// whether a scroll to the end waits for the next frame.
struct TranscriptFollow {
  float offset = 0.0f;
  float viewport_height = 1.0f;
  bool follow = false;
  bool jump_pending = false;
  bool scroll_pending = false;
  friend bool operator==(const TranscriptFollow&, const TranscriptFollow&) = default;
};
// The answer to an interaction card left for the Host: its cards wait for the Host's word, and
// `answer` becomes their trace once the Host takes it.
struct CardAnswer {
  std::string event_id;
  std::string answer;
  friend bool operator==(const CardAnswer&, const CardAnswer&) = default;
};
// The transcript comes to its end after the composer attached or sent something: `from_now_on`
// makes it follow the end again; `covered`: something covers the transcript, which stays put.
struct TranscriptEnd {
  bool from_now_on = false;
  bool covered = false;
  friend bool operator==(const TranscriptEnd&, const TranscriptEnd&) = default;
};
struct GroupExpand {
  std::uint64_t group_index = 0;
  bool expanded = false;
  friend bool operator==(const GroupExpand&, const GroupExpand&) = default;
};
// A reply's reasoning toggle pressed: the finished reply by its seq, or the live reply with its
// attempt id, and whether its reasoning is to show.
struct ReasoningToggle {
  std::uint64_t seq = 0;
  bool live = false;
  std::string attempt;
  bool open = false;
  friend bool operator==(const ReasoningToggle&, const ReasoningToggle&) = default;
};

}  // namespace veknative::app
