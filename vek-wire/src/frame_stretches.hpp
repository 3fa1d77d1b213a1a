// A snapshot frame's records read a stretch of them at a time (private to vek-wire): the steps
// frame_records.cpp reads a long frame's records with on a few threads, and records_ahead.cpp
// reads them with while the frame's text is still coming.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "vek/wire/frame_records.hpp"

namespace vek::wire::detail {

// Allocates a parser of its own for `bytes` of text, the part of its token buffer that lies in
// whole huge pages backed by them where the system gives them on request.
bool allocate_frame_parser(simdjson::ondemand::parser& parser, std::size_t bytes);

// The text whose whole pages behind the records read go as they are read (none: the text is
// kept), within bounds: those before `keep_below` stay, and so do those from `kept_from` on,
// where it is given (a bound that moves on meanwhile); those of the stretch's last piece go too
// where `to_stop` says so. Told back: whether any went, and that none from `went_to` on did.
struct GivenUpText {
  char* text = nullptr;
  std::size_t keep_below = 0;
  const std::atomic<std::size_t>* kept_from = nullptr;
  bool to_stop = false;
  bool gone = false;
  std::size_t went_to = 0;
};

// The records of `text` from `at` (where the first begins) to `stop` (the comma after the last,
// or the records' "]"), read a piece at a time with `parser` (allocated for two pieces) onto
// `events` by a reader of their own, each piece copied into `piece` (room kept for the next
// stretch); `budget`: the values the records' trees may take, less what they took. False where
// they do not read so.
bool read_stretch(std::string_view text, std::string_view member, double from_seq, std::size_t at, std::size_t stop,
                  simdjson::ondemand::parser& parser, std::string& piece, GivenUpText& given_up,
                  std::vector<SessionWireEvent>& events, std::size_t& budget);

// The frame without its records (those between the "[" at `open` and the "]" at `close`), read as
// a frame of its own: a snapshot with no records yet, or nothing.
std::optional<FrameWithRecords> read_head(std::string_view text, std::size_t open, std::size_t close,
                                          std::string_view member, double from_seq);

// The pieces' size, and from which size a frame's records are read on how many threads at most
// (read_records_in_pieces, read_records_on_threads).
std::size_t records_piece_bytes();
std::size_t records_threads_from();
unsigned records_threads_most();

}  // namespace vek::wire::detail
