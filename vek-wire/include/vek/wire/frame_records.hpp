// A Host frame that carries a session snapshot, decoded with the snapshot's records read straight
// into session events instead of into a JSON tree first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vek/wire/records/session.hpp"

namespace vek::wire {

struct FrameWithRecords {
  // The frame as decode_host_frame gives it, except that a snapshot's "records" array is empty.
  nlohmann::json frame;
  // The snapshot's records as session_page_events reads them, when the frame carries a snapshot:
  // the frame is an object whose `member` is an object with "type" "snapshot" and a "records"
  // array. Nothing otherwise.
  std::optional<std::vector<SessionWireEvent>> records;
  // Whether the records begin at a mark, those before it left unread (decode_frame_from_mark).
  bool from_mark = false;
};

// Decodes one Host frame exactly as decode_host_frame followed by session_page_events on the
// snapshot's "records" would: the same tree, the same events, the same refusals and the same
// lines on standard error. Gives nothing for text that does not decode.
// With `from_seq`, the records of lower sequence numbers are left out (a reader holding the
// session's history up to there): the frame is read and refused as without it, but the data of
// the records left out is only read over, not kept.
inline constexpr double kAllRecords = -std::numeric_limits<double>::infinity();
std::optional<FrameWithRecords> decode_frame_with_records(std::string_view text, std::string_view member,
                                                          double from_seq = kAllRecords);
// The same on a string that may have room after its text: with kFrameTextSlack bytes of room the
// text is read where it lies instead of being copied first.
std::optional<FrameWithRecords> decode_frame_with_records(const std::string& text, std::string_view member,
                                                          double from_seq = kAllRecords);
inline constexpr std::size_t kFrameTextSlack = 64;
// The same on a text the caller gives up: in a long frame (of tens of megabytes) the pages of the
// text already read go back as the snapshot's records are read, so that the text and what is read
// of it are not all held at once; the text is left unreadable. Where such a frame does not read on
// the fast road after some of its text went, nothing is given: it can only be read again from a
// new copy (asked for again, say). `text_gone` tells whether any of the text went.
std::optional<FrameWithRecords> decode_frame_giving_up_text(std::string& text, std::string_view member,
                                                            bool& text_gone);

// An event of a session's history that a reader holds, with all before it.
struct RecordMark {
  double seq = 0;
  double time = 0;
  std::string_view kind;
};

// Decodes a frame for a reader holding a session's history up to `mark`. When the frame is a
// snapshot in `member` whose records, read back from their end, are in order down to one before
// the mark's sequence number and hold the mark, the records before the first of that number are
// left out without their text being read at all (a long history the reader holds costs nothing),
// and `from_mark` is set; the rest of the frame and the records kept read exactly as
// decode_frame_with_records reads them. Any other frame is decoded whole by it. (That the array
// read back is the records is taken from the snapshot's shape: its records are its one array.)
std::optional<FrameWithRecords> decode_frame_from_mark(const std::string& text, std::string_view member,
                                                       const RecordMark& mark);

// Reads a frame as its bytes come (off a socket, say) for a reader holding a session's history up
// to a mark, so that the records decode_frame_from_mark would leave out are dropped as they come
// instead of being held until the frame's end. When the frame is an object whose "streamId",
// before its `member`, is `stream_id` and whose member is an object with a "records" array, the
// records before the last one of a sequence number below the mark's (but the first) go as the next
// one comes; every other frame is kept whole. decode_frame_from_mark reads what it keeps as it
// would read the whole frame wherever it reads it from the mark; where it reads that whole instead
// (the mark not among the records kept, records out of order, a frame cut short) a frame that
// lost records is not what was sent, and only the whole frame, asked for again, may stand for it.
//
// A skim given what a frame of the stream read before held at the start of its records (a
// SnapshotPrefix) does not scan those bytes again where they come back the same: with the mark at
// or past the last of their records, it only hashes them as they come and, the hash equal, keeps
// what scanning them would have kept. Where they differ, the records they held are gone unread,
// and the frame is not what was sent (as a frame that lost records; asked for again whole).
// Its reader may also let the bytes between the prefix's first record and its last records go
// unseen (`unneeded`, `passed_over`): then only those records are checked, byte for byte against
// the prefix, and what lay between them is taken to be what it was, as a skim that scans takes the
// records it leaves out by their sequence numbers.
struct SnapshotPrefix;
class SnapshotSkim {
 public:
  SnapshotSkim(std::string stream_id, std::string member, double mark_seq,
               std::shared_ptr<const SnapshotPrefix> prefix = nullptr);
  ~SnapshotSkim();
  SnapshotSkim(SnapshotSkim&&) noexcept;
  SnapshotSkim& operator=(SnapshotSkim&&) noexcept;
  // Takes the frame's next bytes: what is kept of the frame so far is `text`.
  void take(std::string_view bytes, std::string& text);
  // The frame ended: `text` becomes what is kept of it (empty for a frame that lost records and
  // did not end as a frame does).
  void finish(std::string& text);
  // Whether the frame is the stream's records' frame, and whether records were left out of it.
  bool matched() const { return matched_; }
  bool cut() const { return cut_; }
  // Whether the prefix given came back the same, and was passed over unscanned.
  bool jumped() const { return jumped_; }
  // Whether it came back otherwise (other bytes, or a frame ending within it): the records it
  // held went unread.
  bool changed() const { return changed_; }
  // How many of the frame's next bytes it does without (those of the prefix between its first
  // record and its last ones), and that the reader let the next `n` of them go unseen (at most as
  // many). Those bytes may come to `take` all the same.
  std::size_t unneeded() const;
  void passed_over(std::size_t n);

 private:
  // Jump: the prefix's bytes hashed as they come; Lost: they differed, and what comes is dropped.
  enum class Phase { Head, Records, Jump, Lost, Rest, Whole };
  void head(std::string& text);
  void jump(std::string_view bytes, std::string& text);
  void records(std::string_view bytes, std::string& text);
  void record_ended(const char* from, const char* end, std::string& text);
  // The sequence number of the record just read, whose text is `record`.
  std::optional<double> record_seq_noted(std::string_view record) const;
  // Leaves out what the record of number `seq` (read after the text kept) lets go.
  void record_done(std::optional<double> seq, std::string& text);
  // A bracket at `at` (from the record's start) opened or closed a container in it; closed:
  // whether it was the record's own.
  void opened(std::size_t at);
  bool closed(std::size_t at);

  // The levels of a record's containers whose ends are noted as it is read: its members' values
  // and those of their members (where its sequence number is read from).
  static constexpr int kNotedLevels = 2;

  std::string stream_id_;
  std::string member_;
  double mark_seq_;
  Phase phase_ = Phase::Head;
  bool matched_ = false;
  bool cut_ = false;
  bool failed_ = false;
  // Within the records: where the space before the record read begins in `text` and how much of
  // the record is there already, the commas since the last record, whether in a string of it and
  // past a backslash there, its depth of nesting.
  std::size_t gap_from_ = 0;
  std::size_t record_before_ = 0;
  int commas_ = 0;
  std::size_t first_end_ = 0;  // the end of the first record, which stays
  std::size_t count_ = 0;
  int depth_ = 0;
  bool in_string_ = false;
  bool escape_ = false;
  // Of the record read: where each container of the noted levels opens and ends, from the
  // record's start (an end of 0 while it is open), in the order they open, and which of them is
  // open at each level.
  std::vector<std::pair<std::size_t, std::size_t>> ends_;
  std::size_t open_at_[kNotedLevels] = {};
  // The prefix passed over: how much of it came, what of it stays (its first record, and its last
  // ones from `tail_from_`, kept while it comes), and its hash so far.
  // Where the last records noted begin (those read when the bytes before them went unseen), and
  // whether any went unseen.
  std::shared_ptr<const SnapshotPrefix> prefix_;
  std::size_t prefix_at_ = 0;
  std::size_t tail_from_ = 0;
  std::size_t ends_from_ = 0;
  bool unseen_ = false;
  bool changed_ = false;
  std::string prefix_kept_;
  struct Hashing;
  std::unique_ptr<Hashing> hashing_;
  bool jumped_ = false;
};

// What a snapshot frame held at the start of its records, for a later skim of the stream's next
// one (above): the records' bytes from after the array's "[" to the end of its last record, by
// their length and hash, where its first record ends, and where each of its last records begins
// (the space before it) with its sequence number: back from the last one to one below the largest
// sequence number of those after it; and the hash of its ends: its first record's bytes, then
// those from the tail's first record on.
struct SnapshotPrefix {
  std::size_t length = 0;
  std::uint64_t hash_high = 0, hash_low = 0;
  std::uint64_t ends_high = 0, ends_low = 0;
  std::size_t first_end = 0;
  struct Tail {
    std::size_t from = 0;  // where the space before the record begins
    std::optional<double> seq;
  };
  std::vector<Tail> tail;  // from the last record back
  double last_seq = 0;     // the largest sequence number of the tail's records
};
// The prefix of the frame `text` when it is an object whose "streamId", before its `member`, is
// `stream_id` and whose member is an object with a "records" array of at least three records
// whose last ones read as above. Nothing otherwise. Costs one pass of hashing over the records.
std::optional<SnapshotPrefix> snapshot_prefix(std::string_view text, std::string_view member,
                                              std::string_view stream_id);

// Whether the scans for the ends of values (of the above, and of the skim) may use the processor's
// wider vector instructions where it has them, as they do unless told otherwise; both ways find
// the same. For tests and benchmarks, which read every text both ways.
void use_wide_scans(bool allowed);

// From which size a snapshot frame whose text is given up (decode_frame_giving_up_text) has its
// records read a piece of about `piece_bytes` of them at a time, as the decoding does from a few
// MiB on in pieces of a MiB unless told otherwise (0: as then); both ways read the same. For tests
// and fuzzing, which read short texts in pieces too.
void read_records_in_pieces(std::size_t from_bytes, std::size_t piece_bytes);
// From which size a snapshot frame's records are read in pieces on as many as `threads` threads
// at once (a stretch of them each, at least a couple of MiB), as the decoding does from 8 MiB on
// with at most 4 unless told otherwise (0: as then); the records come out as one thread reads
// them. For tests and benchmarks (a size past any frame's: one thread, read whole).
void read_records_on_threads(std::size_t from_bytes, unsigned threads);

// The two roads the above takes. The fast one reads the text once with the fast parser into the
// tree and the events, and gives nothing (silently) wherever the frame is out of the ordinary: a
// parse error, a key repeated in the frame's or the snapshot's own fields, nesting past the limit
// (an event out of the ordinary is read on its own, by the record reader). The other builds the JSON tree first and
// reads the events from it; it decides every frame the fast road leaves. Tests and benchmarks compare the two.
std::optional<FrameWithRecords> read_frame_with_records_fast(std::string_view text, std::string_view member,
                                                             std::size_t allocated = 0, double from_seq = kAllRecords);
std::optional<FrameWithRecords> decode_frame_with_records_via_tree(std::string_view text, std::string_view member,
                                                                   double from_seq = kAllRecords);

// The values a frame may hold: host_json_value_budget of its bytes outside a snapshot's records in
// `member`, and one for every kRecordBytesPerValue bytes of the records (read into events, not
// into a tree, where they read on the fast road).
inline constexpr std::size_t kRecordBytesPerValue = 4;
std::size_t frame_value_budget(std::string_view text, std::string_view member);
// Whether the frame holds more values than that: no Host sends it (the decoding refuses it).
bool past_frame_value_budget(std::string_view text, std::string_view member);

// Whether two decoded frames are the same down to the kind of every number (unsigned, signed,
// floating point) and the sign of a zero, which the JSON library's == does not tell apart.
bool identical(const FrameWithRecords& a, const FrameWithRecords& b);

}  // namespace vek::wire
