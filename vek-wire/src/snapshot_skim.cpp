// A held snapshot skimmed as it comes off the socket: the records the window holds already are
// scanned once (or passed over by the hash of their bytes, which the note of the session's last
// snapshot gives) and dropped as they are read, so that only the frame's head and its new records
// are kept.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "vek/wire/frame_records.hpp"

#include "json_text.hpp"
#include "records_hashing.hpp"
#include "records_scan.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vek::wire {

using namespace json_text;

namespace {

// A frame's head longer than this without its records found is kept whole.
constexpr std::size_t kSkimHeadMost = std::size_t{64} << 10;

enum class HeadRead { more, found, other };

// Where the records array of `member` opens in a frame's head whose "streamId" before the member
// is `stream_id`: found (`open` its "["), more (the head goes on past the text) or other.
HeadRead skim_head(std::string_view text, std::string_view member, std::string_view stream_id, std::size_t& open) {
  const Steps s(text);
  const auto ran_out = [&](std::size_t at) { return at == kNone || at >= text.size(); };
  std::size_t i = s.skip_space(0);
  if (ran_out(i)) return HeadRead::more;
  if (s.at(i) != '{') return HeadRead::other;
  bool id_seen = false;
  int level = 0;
  for (++i;;) {
    i = s.skip_space(i);
    if (ran_out(i)) return HeadRead::more;
    std::string_view key;
    const std::size_t after_key = s.key(i, key);
    if (after_key == kNone) return s.string_end(i) == kNone ? HeadRead::more : HeadRead::other;
    i = s.skip_space(after_key);
    if (ran_out(i)) return HeadRead::more;
    if (s.at(i) != ':') return HeadRead::other;
    i = s.skip_space(i + 1);
    if (ran_out(i)) return HeadRead::more;
    if (level == 0 && key == member) {
      if (!id_seen || s.at(i) != '{') return HeadRead::other;
      level = 1;
      ++i;
      continue;
    }
    if (level == 1 && key == "records") {
      if (s.at(i) != '[') return HeadRead::other;
      open = i;
      return HeadRead::found;
    }
    const std::size_t end = s.value_end(i);
    if (ran_out(end)) return HeadRead::more;
    if (level == 0 && key == "streamId") {
      std::string_view id;
      if (s.key(i, id) == kNone || id != stream_id) return HeadRead::other;
      id_seen = true;
    }
    // An item of another type (an event, of any length) is told by its type, when that comes
    // first, before its values are scanned.
    if (level == 1 && key == "type") {
      std::string_view type;
      if (s.key(i, type) != kNone && type != "snapshot") return HeadRead::other;
    }
    i = s.skip_space(end);
    if (ran_out(i)) return HeadRead::more;
    if (s.at(i) != ',') return HeadRead::other;
    ++i;
  }
}

}  // namespace

namespace {

// The most of a prefix's last records noted back from its end.
constexpr std::size_t kPrefixTailMost = 16;

}  // namespace

namespace detail {
// (hash_wide.cpp, built for AVX2)
XXH128_hash_t xxh3_128_wide(const void* data, std::size_t size);
void xxh3_128_update_wide(XXH3_state_t* state, const void* data, std::size_t size);
}  // namespace detail

namespace {

// The hash of a snapshot's records, over tens of megabytes of a held snapshot: AVX2 where the
// processor has it, twice as fast as the baseline's SSE2; the same hash either way.
struct PrefixHash {
  XXH128_hash_t (*whole)(const void*, std::size_t);
  void (*update)(XXH3_state_t*, const void*, std::size_t);
};
XXH128_hash_t whole_narrow(const void* data, std::size_t size) { return XXH3_128bits(data, size); }
void update_narrow(XXH3_state_t* state, const void* data, std::size_t size) { XXH3_128bits_update(state, data, size); }
const PrefixHash& prefix_hasher() {
  static const PrefixHash chosen = __builtin_cpu_supports("avx2")
                                       ? PrefixHash{detail::xxh3_128_wide, detail::xxh3_128_update_wide}
                                       : PrefixHash{whole_narrow, update_narrow};
  return chosen;
}

XXH128_hash_t hash_of(std::uint64_t high, std::uint64_t low) {
  XXH128_hash_t h;
  h.high64 = high;
  h.low64 = low;
  return h;
}

}  // namespace

namespace {

// The prefix, its records' bytes hashed as `hashed` tells (none: here, whole), those of its last
// records only where they lie from `intact_from` on.
std::optional<SnapshotPrefix> prefix_of(std::string_view text, std::string_view member, std::string_view stream_id,
                                        const detail::RecordsHashing* hashed, std::size_t intact_from) {
  std::size_t open = 0;
  if (skim_head(text, member, stream_id, open) != HeadRead::found) return std::nullopt;
  const Steps s(text);
  const std::size_t close = records_close(s, text, open);
  if (close == kNone) return std::nullopt;
  const std::size_t begin = open + 1;
  const std::size_t end = s.back_space(close);  // the last record's
  if (end == kNone || end <= begin) return std::nullopt;
  SnapshotPrefix p;
  p.length = end - begin;
  const std::size_t first = s.skip_space(begin);
  if (s.at(first) != '{') return std::nullopt;
  const std::size_t first_end = s.value_end(first);
  if (first_end == kNone || first_end > end) return std::nullopt;
  p.first_end = first_end - begin;
  // The records back from the last one, as the skim reads them forward: objects, one comma
  // between each two.
  bool any = false;
  for (std::size_t at = end; p.tail.size() < kPrefixTailMost;) {
    const std::size_t start = s.value_start(at);
    if (start == kNone || start <= first || s.at(start) != '{') return std::nullopt;
    const std::size_t comma = s.back_space(start);
    if (comma == kNone || text[comma - 1] != ',') return std::nullopt;
    const std::size_t before = s.back_space(comma - 1);
    if (before == kNone || before < first_end || before < intact_from) return std::nullopt;
    const std::optional<double> seq = record_seq(s, start, at);
    p.tail.push_back({before - begin, seq});
    if (seq && any && *seq < p.last_seq) {
      if (!hashed) {
        const XXH128_hash_t h = prefix_hasher().whole(text.data() + begin, p.length);
        p.hash_high = h.high64;
        p.hash_low = h.low64;
      } else if (!hashed->rest(text.data() + begin, p.length, p.hash_high, p.hash_low)) {
        return std::nullopt;
      }
      XXH3_state_t ends;
      XXH3_128bits_reset(&ends);
      XXH3_128bits_update(&ends, text.data() + begin, p.first_end);
      XXH3_128bits_update(&ends, text.data() + begin + p.tail.back().from, p.length - p.tail.back().from);
      const XXH128_hash_t e = XXH3_128bits_digest(&ends);
      p.ends_high = e.high64;
      p.ends_low = e.low64;
      return p;
    }
    if (seq && (!any || *seq > p.last_seq)) p.last_seq = *seq;
    any = any || seq;
    at = before;
  }
  return std::nullopt;
}

}  // namespace

std::optional<SnapshotPrefix> snapshot_prefix(std::string_view text, std::string_view member,
                                              std::string_view stream_id) {
  return prefix_of(text, member, stream_id, nullptr, 0);
}

namespace detail {

struct RecordsHashing::State {
  XXH3_state_t state;
};

RecordsHashing::RecordsHashing() : state_(std::make_unique<State>()) { XXH3_128bits_reset(&state_->state); }
RecordsHashing::~RecordsHashing() = default;

void RecordsHashing::update(const char* data, std::size_t size) {
  prefix_hasher().update(&state_->state, data, size);
  hashed_ += size;
}

bool RecordsHashing::rest(const char* records, std::size_t length, std::uint64_t& high, std::uint64_t& low) const {
  if (hashed_ > length) return false;
  State last = *state_;
  prefix_hasher().update(&last.state, records + hashed_, length - hashed_);
  const XXH128_hash_t hash = XXH3_128bits_digest(&last.state);
  high = hash.high64;
  low = hash.low64;
  return true;
}

std::optional<SnapshotPrefix> snapshot_prefix(std::string_view text, std::string_view member,
                                              std::string_view stream_id, const RecordsHashing& hashed,
                                              std::size_t intact_from) {
  return prefix_of(text, member, stream_id, &hashed, intact_from);
}

}  // namespace detail

// Of the prefix's bytes as they come: all of them, and its ends (hashed apart, for when the bytes
// between them go unseen).
struct SnapshotSkim::Hashing {
  XXH3_state_t state;
  XXH3_state_t ends;
};

SnapshotSkim::SnapshotSkim(std::string stream_id, std::string member, double mark_seq,
                           std::shared_ptr<const SnapshotPrefix> prefix)
    : stream_id_(std::move(stream_id)), member_(std::move(member)), mark_seq_(mark_seq), prefix_(std::move(prefix)) {}

SnapshotSkim::~SnapshotSkim() = default;
SnapshotSkim::SnapshotSkim(SnapshotSkim&&) noexcept = default;
SnapshotSkim& SnapshotSkim::operator=(SnapshotSkim&&) noexcept = default;

void SnapshotSkim::take(std::string_view bytes, std::string& text) {
  switch (phase_) {
    case Phase::Head:
      text.append(bytes);
      head(text);
      return;
    case Phase::Records: records(bytes, text); return;
    case Phase::Jump: jump(bytes, text); return;
    case Phase::Lost: return;
    case Phase::Rest:
    case Phase::Whole: text.append(bytes); return;
  }
}

void SnapshotSkim::head(std::string& text) {
  std::size_t open = 0;
  switch (skim_head(text, member_, stream_id_, open)) {
    case HeadRead::more:
      if (text.size() > kSkimHeadMost) phase_ = Phase::Whole;
      return;
    case HeadRead::other: phase_ = Phase::Whole; return;
    case HeadRead::found: break;
  }
  // The text past the array's "[" is read again as records.
  phase_ = Phase::Records;
  matched_ = true;
  gap_from_ = open + 1;
  std::string past(text, open + 1);
  text.resize(open + 1);
  // The prefix given is passed over where the mark is at or past its last records: those kept
  // after it are the first, and the last of a number below the mark's with those after it.
  if (prefix_ && prefix_->length > 0 && mark_seq_ >= prefix_->last_seq) {
    for (const SnapshotPrefix::Tail& t : prefix_->tail) {
      if (!t.seq || *t.seq >= mark_seq_) continue;
      if (t.from > prefix_->first_end && t.from < prefix_->length) {
        phase_ = Phase::Jump;
        cut_ = true;
        tail_from_ = t.from;
        ends_from_ = prefix_->tail.back().from;
        hashing_ = std::make_unique<Hashing>();
        XXH3_128bits_reset(&hashing_->state);
        XXH3_128bits_reset(&hashing_->ends);
      }
      break;
    }
  }
  take(past, text);
}

std::size_t SnapshotSkim::unneeded() const {
  if (phase_ != Phase::Jump || prefix_at_ < prefix_->first_end || prefix_at_ >= ends_from_) return 0;
  return ends_from_ - prefix_at_;
}

void SnapshotSkim::passed_over(std::size_t n) {
  n = std::min(n, unneeded());
  prefix_at_ += n;
  unseen_ = unseen_ || n > 0;
}

void SnapshotSkim::jump(std::string_view bytes, std::string& text) {
  const SnapshotPrefix& p = *prefix_;
  const std::size_t n = std::min(bytes.size(), p.length - prefix_at_);
  if (!unseen_) prefix_hasher().update(&hashing_->state, bytes.data(), n);
  // What stays of these bytes: of the first record, and of the last ones; and the prefix's ends.
  const std::size_t at = prefix_at_, to = prefix_at_ + n;
  if (at < p.first_end) {
    prefix_kept_.append(bytes.data(), std::min(to, p.first_end) - at);
    XXH3_128bits_update(&hashing_->ends, bytes.data(), std::min(to, p.first_end) - at);
  }
  if (to > ends_from_)
    XXH3_128bits_update(&hashing_->ends, bytes.data() + (std::max(at, ends_from_) - at), to - std::max(at, ends_from_));
  if (to > tail_from_)
    prefix_kept_.append(bytes.data() + (std::max(at, tail_from_) - at), to - std::max(at, tail_from_));
  prefix_at_ = to;
  if (prefix_at_ < p.length) return;
  // All of it seen: all of it the same; some unseen: its ends the same.
  const bool same = unseen_ ? XXH128_isEqual(XXH3_128bits_digest(&hashing_->ends), hash_of(p.ends_high, p.ends_low))
                            : XXH128_isEqual(XXH3_128bits_digest(&hashing_->state), hash_of(p.hash_high, p.hash_low));
  hashing_.reset();
  if (!same) {
    // Other bytes than those noted: the records they held went unread.
    phase_ = Phase::Lost;
    failed_ = true;
    changed_ = true;
    std::string().swap(prefix_kept_);
    std::string().swap(text);
    return;
  }
  // The same bytes: read on from what scanning them would have kept.
  jumped_ = true;
  phase_ = Phase::Records;
  const std::string kept = std::move(prefix_kept_);
  prefix_kept_.clear();
  records(kept, text);
  take(bytes.substr(n), text);
}

void SnapshotSkim::records(std::string_view bytes, std::string& text) {
  const char* p = bytes.data();
  const char* const e = p + bytes.size();
  // The stretch of `bytes` that belongs to the record read, appended as it ends or at their end.
  const char* from = depth_ > 0 ? p : nullptr;
  BracketStream stream(p, bytes.size(), {in_string_, escape_});
  while (p < e) {
    if (depth_ == 0) {
      // Between records: their commas and white space kept as they are, and counted, so that a
      // frame that does not read does not come to read once records went.
      const char c = *p;
      if (is_space(c) || c == ',') {
        commas_ += c == ',';
        text += c;
        ++p;
        continue;
      }
      const bool separated = commas_ == (count_ > 0 ? 1 : 0);
      if (c == ']') {
        if (commas_ != 0) failed_ = cut_;
        phase_ = Phase::Rest;
        text.append(p, e);
        return;
      }
      if (c != '{' || !separated) {
        // Not records as snapshots write them: kept as they are where nothing went, else the
        // frame is not what was sent.
        failed_ = cut_;
        phase_ = Phase::Whole;
        text.append(p, e);
        return;
      }
      commas_ = 0;
      from = p;
      depth_ = 1;
      ends_.clear();
      ++p;
      continue;
    }
    // Within a record: 64 bytes at a time, their brackets outside strings counted (those of a
    // stretch that stays deeper than the levels noted, by their number). The stretches lie where
    // they do from the bytes' start, so a record's first is the part of one from where it begins.
    if (p < stream.end()) {
      bool ended = false;
      while (p < stream.end()) {
        const auto at = static_cast<std::size_t>(p - bytes.data());
        const Brackets& b = stream.at(at / 64);
        const unsigned skip = at % 64;
        const std::uint64_t opens = b.open >> skip, closes = b.close >> skip;
        if ((opens | closes) == 0) {
          p += 64 - skip;
          continue;
        }
        if (const int shut = bits_set(closes); depth_ - shut > kNotedLevels) {
          depth_ += bits_set(opens) - shut;
          p += 64 - skip;
          continue;
        }
        for (std::uint64_t brackets = opens | closes; brackets != 0; brackets &= brackets - 1) {
          const int k = std::countr_zero(brackets);
          if ((opens >> k) & 1) {
            opened(record_before_ + static_cast<std::size_t>(p + k - from));
          } else if (closed(record_before_ + static_cast<std::size_t>(p + k - from))) {
            // The record's end: what follows it is read from there (outside strings, nothing escaped).
            p += k + 1;
            in_string_ = escape_ = false;
            record_ended(from, p, text);
            from = nullptr;
            ended = true;
            break;
          }
        }
        if (ended) break;
        p += 64 - skip;
      }
      if (ended) continue;
      in_string_ = stream.state().in_string;
      escape_ = stream.state().escape;
      continue;
    }
    // The bytes' last few, one at a time.
    if (in_string_) {
      if (escape_) {
        escape_ = false;
        ++p;
        continue;
      }
      if (*p == '\\')
        escape_ = true;
      else if (*p == '"')
        in_string_ = false;
      ++p;
      continue;
    }
    const char c = *p++;
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      opened(record_before_ + static_cast<std::size_t>(p - 1 - from));
    } else if ((c == '}' || c == ']') && closed(record_before_ + static_cast<std::size_t>(p - 1 - from))) {
      record_ended(from, p, text);
      from = nullptr;
    }
  }
  if (from) {
    text.append(from, e);
    record_before_ += static_cast<std::size_t>(e - from);
  }
}

void SnapshotSkim::record_ended(const char* from, const char* end, std::string& text) {
  if (record_before_ == 0) {
    // The record came whole in these bytes: read there, and kept (or not) after.
    const std::string_view record(from, static_cast<std::size_t>(end - from));
    record_done(record_seq_noted(record), text);
    text.append(record);
  } else {
    // What of it came before these bytes, then these.
    const std::size_t begin = text.size() - record_before_;
    text.append(from, end);
    record_before_ = 0;
    record_done(record_seq_noted(std::string_view(text).substr(begin)), text);
  }
  if (count_++ == 0) first_end_ = text.size();
  gap_from_ = text.size();
}

void SnapshotSkim::opened(std::size_t at) {
  if (++depth_ - 2 < kNotedLevels && depth_ >= 2) {
    open_at_[depth_ - 2] = ends_.size();
    ends_.emplace_back(at, 0);
  }
}

bool SnapshotSkim::closed(std::size_t at) {
  if (depth_ - 2 < kNotedLevels && depth_ >= 2) ends_[open_at_[depth_ - 2]].second = at + 1;
  return --depth_ == 0;
}

std::optional<double> SnapshotSkim::record_seq_noted(std::string_view record) const {
  const Steps s(record);
  // The ends of the record's members' values and of its event's fields' were noted as it was
  // read: they are not read again (asked for in the order they begin).
  std::size_t next = 0;
  return record_seq(s, 0, record.size(), [&](std::size_t at) {
    const char c = s.at(at);
    if (c == '{' || c == '[') {
      while (next < ends_.size() && ends_[next].first < at) ++next;
      if (next < ends_.size() && ends_[next].first == at && ends_[next].second != 0) return ends_[next].second;
    }
    return s.value_end(at);
  });
}

void SnapshotSkim::record_done(std::optional<double> seq, std::string& text) {
  if (count_ > 0 && seq && *seq < mark_seq_ && gap_from_ > first_end_) {
    // A record before the mark, but the first: those between the first and it go, with what lay
    // between them (decode_frame_from_mark cuts the frame after the last such one).
    text.erase(first_end_, gap_from_ - first_end_);
    cut_ = true;
  }
}

void SnapshotSkim::finish(std::string& text) {
  if (phase_ == Phase::Jump) changed_ = true;  // the frame ended within the prefix
  if (cut_ && (failed_ || phase_ != Phase::Rest)) text.clear();
}

}  // namespace vek::wire
