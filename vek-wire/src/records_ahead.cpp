#include "vek/wire/records_ahead.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <simdjson.h>
#if defined(__linux__)
#include <pthread.h>
#endif

#include "vek/wire/host_json.hpp"

#include "frame_stretches.hpp"
#include "records_hashing.hpp"
#include "records_scan.hpp"

namespace vek::wire {

namespace {

constexpr std::size_t npos = std::string_view::npos;
// A text read as it comes has its records read on half again as many threads at most as one read
// whole: they share the processor with the bytes coming in, and what they leave behind when the
// last byte came is what the reading still takes then.
unsigned readers_most() { return std::max(1u, detail::records_threads_most() * 3 / 2); }
// A text whose snapshot head is not found in this many bytes is not followed.
constexpr std::size_t kHeadMost = std::size_t{64} << 10;
// What the snapshot's head says before its records, as the Host writes it: only then are they read
// ahead (a frame of another kind whose records went could not be read again).
constexpr std::string_view kSnapshotType = R"("type":"snapshot")";

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A stretch of the records, from the first byte of its first to `stop` (the comma after its last,
// or the records' "]"), read onto events of its own within a budget of tree values (`budget`
// given, `left` after).
struct Stretch {
  std::size_t from = 0, stop = 0;
  std::size_t budget = 0, left = 0;
  std::vector<SessionWireEvent> events;
  bool done = false, read = false;
};

}  // namespace

struct RecordsAhead::State {
  explicit State(std::string m) : member(std::move(m)) {}

  std::string member;
  std::mutex mutex;
  std::condition_variable more;  // for a reader waiting on bytes to cut a stretch from
  std::condition_variable read;  // for `decode`, waiting on the stretches
  const char* data = nullptr;
  std::size_t received = 0;
  bool ended = false, stopped = false, failed = false, passed = false;  // passed: not a snapshot to follow
  std::size_t open = npos;                                              // the records' "["
  std::size_t first_end = npos;                                         // past the first record
  std::size_t next = npos;   // where the next stretch begins (its records, or the space before them)
  std::size_t want = 0;      // the bytes a reader waits for
  std::size_t close = npos;  // the records' "]", once cut to
  bool cut_all = false;
  std::size_t each = 0;
  unsigned idle = 0, busy = 0;
  std::deque<Stretch> stretches;
  std::vector<std::jthread> readers;
  bool gone = false;
  std::size_t intact_from = 0;  // none of the text from here on went
  // The records' hash for the prefix, taken on the thread the bytes come on: from the records'
  // first byte to `hashed_to`, as far as `cut_to` (the end of a stretch cut; never past the last
  // record). No page of the text from `hashed_to` on goes.
  detail::RecordsHashing hashing;
  std::atomic<std::size_t> hashed_to{0};
  std::atomic<std::size_t> cut_to{0};

  enum class Cut { cut, wait, none, failed };

  // Cuts the next stretch from what came (the mutex held).
  Cut cut() {
    if (next == npos) return Cut::wait;
    const std::string_view text(data, received);
    const std::size_t from = detail::json_space_end(text, next);
    const auto wait_for = [&](std::size_t bytes) {
      if (ended) return Cut::failed;
      want = std::max(bytes, received + 1);
      return Cut::wait;
    };
    if (from >= received) return wait_for(from + 1);
    if (stretches.empty() && text[from] == ']') return Cut::none;  // no records
    const std::size_t least = from + each;
    if (!ended && received < least) return wait_for(least);
    const std::size_t end = detail::json_container_end_from(text, from, least);
    if (end == npos) {
      // (Asked again once twice as much came: a record of many megabytes is scanned a few times.)
      if (!ended) return wait_for(std::max(least, received + (received - from)));
      // The records end within what came: the last stretch, to their "]" found from the text's end.
      const std::size_t last = detail::snapshot_records_close(text, open);
      if (last == npos || last <= from) return Cut::failed;
      return last_stretch(text, from, last);
    }
    const std::size_t after = detail::json_space_end(text, end);
    if (after >= received) return wait_for(after + 1);
    if (text[after] == ']') return last_stretch(text, from, after);
    if (text[after] != ',') return Cut::failed;
    if (!push(text, from, after)) return Cut::failed;
    next = after + 1;
    cut_to.store(after, std::memory_order_relaxed);
    return Cut::cut;
  }
  Cut last_stretch(std::string_view text, std::size_t from, std::size_t at) {
    if (!push(text, from, at)) return Cut::failed;
    close = at;
    cut_all = true;
    return Cut::cut;
  }
  // (The first record's end noted with the first stretch: its bytes stay, for the prefix.)
  bool push(std::string_view text, std::size_t from, std::size_t stop) {
    if (stretches.empty() && (first_end = detail::json_value_end(text, from)) > stop) return false;
    stretches.push_back({from, stop, host_json_value_budget(stop)});
    return true;
  }

  // One of the threads reading stretches, until none is left to cut.
  void work() {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "vek-records-in");  // (apart from the thread the bytes come on)
#endif
    simdjson::ondemand::parser parser;
    std::string piece;
    const bool allocated = detail::allocate_frame_parser(parser, 2 * detail::records_piece_bytes());
    std::unique_lock lock(mutex);
    if (!allocated) failed = true;
    for (;;) {
      if (stopped || failed || cut_all) break;
      const Cut c = cut();
      if (c == Cut::failed) failed = true;
      if (c == Cut::none) cut_all = true;
      if (c == Cut::wait) {
        ++idle;
        more.wait(lock);
        --idle;
      }
      if (c != Cut::cut) continue;
      Stretch& s = stretches.back();
      ++busy;
      const std::string_view text(data, s.stop + 1);
      // (The last stretch keeps its last piece: the prefix's last records.)
      detail::GivenUpText given{const_cast<char*>(data), first_end, &hashed_to, s.stop != close};
      lock.unlock();
      s.left = s.budget;
      const bool ok =
          !std::memchr(text.data() + s.from, '\0', s.stop - s.from) &&
          detail::read_stretch(text, member, kAllRecords, s.from, s.stop, parser, piece, given, s.events, s.left);
      lock.lock();
      --busy;
      s.done = true;
      s.read = ok;
      if (!ok) failed = true;
      if (given.gone) {
        gone = true;
        intact_from = std::max(intact_from, given.went_to);
      }
    }
    more.notify_all();
    read.notify_all();
  }

  // Starts one more reader where a stretch waits to be cut and none is free (the mutex held).
  void start_reader() {
    if (passed || next == npos || cut_all || failed || stopped || idle > 0) return;
    if (readers.size() >= readers_most()) return;
    // (At the end, a frame none was read of yet is read as before.)
    if (received < next + each && !(ended && !readers.empty())) return;
    try {
      readers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      if (readers.empty()) failed = true;  // nothing reads ahead: read as before, if nothing went
    }
  }

  // Hashes the records from where the hash is to `to` (the thread the bytes come on).
  void hash_to(std::size_t to) {
    const std::size_t at = hashed_to.load(std::memory_order_relaxed);
    if (to <= at) return;
    hashing.update(data + at, to - at);
    hashed_to.store(to, std::memory_order_release);
  }

  void stop_readers(std::unique_lock<std::mutex>& lock) {
    stopped = true;
    more.notify_all();
    std::vector<std::jthread> ending = std::move(readers);
    lock.unlock();
    ending.clear();  // (joined)
    lock.lock();
  }
};

RecordsAhead::RecordsAhead(std::string member) : state_(std::make_unique<State>(std::move(member))) {}

RecordsAhead::~RecordsAhead() { stop(); }

void RecordsAhead::came(const char* data, std::size_t size) {
  State& s = *state_;
  std::size_t hash_to = 0;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopped || s.passed || s.ended) return;
    if (s.data != nullptr && s.data != data) {
      // The text moved: nothing more is read of it.
      s.failed = true;
      s.more.notify_all();
      return;
    }
    s.data = data;
    s.received = size;
    const std::string_view text(data, size);
    if (s.open == npos) {
      const std::size_t open = detail::snapshot_records_open(text, s.member);
      if (open == npos) {
        s.passed = size > kHeadMost;
        return;
      }
      if (text.substr(0, open).find(kSnapshotType) == npos) {
        s.passed = true;
        return;
      }
      s.open = open;
      s.next = open + 1;
      // (half a stretch of the smallest frame read on threads: two MiB at the defaults)
      s.each = std::max(detail::records_piece_bytes(),
                        detail::records_threads_from() / (2 * std::max(1u, detail::records_threads_most())));
      s.hashed_to.store(open + 1, std::memory_order_relaxed);
      s.cut_to.store(open + 1, std::memory_order_relaxed);
    }
    if (s.received >= s.want) s.more.notify_all();
    s.start_reader();
    hash_to = std::min(size, s.cut_to.load(std::memory_order_relaxed));
  }
  s.hash_to(hash_to);
}

void RecordsAhead::ended() {
  State& s = *state_;
  std::size_t hash_to = 0;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopped || s.passed || s.ended || s.open == npos) return;
    s.ended = true;
    // The records hashed to the end of the last one, from where they close.
    const std::string_view text(s.data, s.received);
    if (const std::size_t close = detail::snapshot_records_close(text, s.open); close != npos) {
      hash_to = close;
      while (hash_to > s.open + 1 && json_space(text[hash_to - 1])) --hash_to;
    }
    s.more.notify_all();
    s.start_reader();
  }
  s.hash_to(hash_to);
}

void RecordsAhead::stop() {
  std::unique_lock lock(state_->mutex);
  state_->stop_readers(lock);
}

void RecordsAhead::moving() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (s.readers.empty()) {
    s.data = nullptr;  // (what was hashed of it stays as it was: the text moves as it is)
    return;
  }
  s.failed = true;
  s.stop_readers(lock);
}

bool RecordsAhead::text_gone() const {
  std::lock_guard lock(state_->mutex);
  return state_->gone;
}

bool RecordsAhead::following() const {
  std::lock_guard lock(state_->mutex);
  return state_->open != npos;
}

std::optional<FrameWithRecords> RecordsAhead::decode(std::string& text, bool& text_gone) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  // (A reader started reads until the records end, or they do not read.)
  const bool taken = !s.readers.empty();
  if (taken && s.ended && !s.stopped) s.read.wait(lock, [&] { return s.failed || (s.cut_all && s.busy == 0); });
  s.stop_readers(lock);
  text_gone = s.gone;
  const bool whole = s.ended && text.data() == s.data && text.size() == s.received;
  if (s.stretches.empty() || s.failed || !whole || !s.cut_all) return std::nullopt;
  // The head stayed whole: the records are found where they were followed, the frame read without them.
  if (detail::snapshot_records_open(text, s.member) != s.open ||
      detail::snapshot_records_close(text, s.open) != s.close || std::memchr(text.data(), '\0', s.open) ||
      std::memchr(text.data() + s.close, '\0', text.size() - s.close))
    return std::nullopt;
  auto out = detail::read_head(text, s.open, s.close, s.member, kAllRecords);
  if (!out) return std::nullopt;
  const std::size_t budget = host_json_value_budget(text.size());
  std::size_t taken_values = 0, more = 0;
  for (const Stretch& stretch : s.stretches) {
    taken_values += stretch.budget - stretch.left;
    more += stretch.events.size();
  }
  if (taken_values > budget) return std::nullopt;
  std::vector<SessionWireEvent>& events = *out->records;
  events.reserve(more);
  for (Stretch& stretch : s.stretches) {
    std::move(stretch.events.begin(), stretch.events.end(), std::back_inserter(events));
    std::vector<SessionWireEvent>().swap(stretch.events);
  }
  return out;
}

std::optional<SnapshotPrefix> RecordsAhead::prefix(std::string_view text, std::string_view stream_id) const {
  const State& s = *state_;
  return detail::snapshot_prefix(text, s.member, stream_id, s.hashing, s.intact_from);
}

}  // namespace vek::wire
