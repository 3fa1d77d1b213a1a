// A long snapshot frame whose records are read while its text still comes (off a socket, say), so
// that reading it ends shortly after its last byte instead of beginning then.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vek/wire/frame_records.hpp"

namespace vek::wire {

// Follows a frame's text as it comes, told after each stretch of it what came so far. Once the
// text holds the head of a snapshot in `member` and a stretch of whole records past it, those are
// read on a thread, the stretches after them on up to a few more (read_records_on_threads,
// read_records_in_pieces) as they come, into events of their own; the pages of the text behind
// the records read go (the frame's head, its first record and the bytes not yet hashed for its
// prefix stay). The frame the text makes is then put together as decode_frame_giving_up_text
// gives it: the same events, the same refusals.
class RecordsAhead {
 public:
  explicit RecordsAhead(std::string member);
  // Stops (below).
  ~RecordsAhead();
  RecordsAhead(const RecordsAhead&) = delete;
  RecordsAhead& operator=(const RecordsAhead&) = delete;

  // What came of the text: its first `size` bytes at `data`, which stay there unchanged (but for
  // the pages that go) until `decode` or `stop`. From one thread, `size` never less than before.
  void came(const char* data, std::size_t size);
  // The text came whole: what `came` told last.
  void ended();
  // Nothing more is read of the text (it is about to go); waits for the stretches in hand.
  void stop();
  // The text is about to move (`came` then tells where to): followed on where nothing of it was
  // read yet, else stopped.
  void moving();
  // Whether any of its pages went: where they did, the text told of can no longer be read.
  bool text_gone() const;
  // Whether the text holds a snapshot's head whose records it follows.
  bool following() const;

  // The frame `text` (the text told of, whole; the caller gives it up), once the records in hand
  // are read: nothing where none were read ahead (a frame too short for that, of another shape)
  // and none of the text went (`text_gone` false: read it as before), or where it did not read so
  // (`text_gone` then tells whether it went; if not, it reads as before).
  std::optional<FrameWithRecords> decode(std::string& text, bool& text_gone);
  // After `decode` gave the frame: the prefix snapshot_prefix gives of its text (of stream
  // `stream_id`), from what stayed of it and the hash of its records taken as they came.
  std::optional<SnapshotPrefix> prefix(std::string_view text, std::string_view stream_id) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vek::wire
