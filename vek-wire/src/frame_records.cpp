#include "vek/wire/frame_records.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include <simdjson.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "vek/wire/host_json.hpp"
#include "vek/sys/huge_pages.hpp"

#include "flat_builder.hpp"
#include "frame_stretches.hpp"
#include "on_demand_frame.hpp"
#include "records_scan.hpp"

namespace vek::wire {

namespace {

namespace od = simdjson::ondemand;
using Tree = nlohmann::json;

// Frames up to this size are read with one parser kept per thread; a larger one gets a parser of
// its own, so that no thread keeps the buffers of its largest frame.
constexpr std::size_t kKeptFrameParserBytes = 64 * 1024;
// From this size on a frame's event texts are read where its parser unescaped them and the
// parser's strings' buffer (five thirds of the frame) goes to their store. That buffer is then past
// the size the C library always maps on its own, so the part the strings did not fill is address
// space only; a smaller one may lie in pages used before, which it would keep.
constexpr std::size_t kStringsHeldFrameBytes = std::size_t{20} << 20;
// From this size on, a frame whose strings are copied out gives back what is read of it as it is
// read (OnDemandFrame::spend_behind). A smaller one's first pass takes a few MiB at most, and its
// pages, warm from the frame before, are worth more kept.
constexpr std::size_t kSpentFrameBytes = std::size_t{4} << 20;

}  // namespace

namespace detail {

// Allocates a parser of its own for `bytes` of text, the part of its token buffer that lies in
// whole huge pages backed by them where the system gives them on request.
bool allocate_frame_parser(simdjson::ondemand::parser& parser, std::size_t bytes) {
  if (parser.allocate(bytes, parser.max_depth())) return false;
#if defined(MADV_HUGEPAGE)
  const auto& implementation = parser.*parser_implementation();
  const std::size_t size = bytes * sizeof(std::uint32_t);  // the buffer holds at least a token a byte
  if (implementation && implementation->structural_indexes && size >= sys::kHugePagesFrom)
    sys::advise_huge_pages(implementation->structural_indexes.get(), size);
  // The strings' buffer: larger than the text, so a mapping of its own from the same size on.
  if (const auto& strings = parser.*parser_strings(); strings && bytes >= sys::kHugePagesFrom)
    sys::advise_huge_pages(strings.get(), bytes);
#endif
  return true;
}

}  // namespace detail

using detail::allocate_frame_parser;

namespace {

std::optional<FrameWithRecords> read_whole(std::string_view text, std::string_view member, std::size_t allocated,
                                           double from_seq, char* given_up, bool* gone);

// A snapshot frame of many records, read in pieces of about kPieceBytes of them: the parser's
// first pass (of about the text's size again for small records) is only ever made of one piece,
// not of the whole text before any of it is read, and a text given up goes behind them. The frame
// without its records is read first as a frame of its own, then each piece, with `[` and `]` around
// it, as an array of its own, into the same events; where the records are not found so, or
// anything does not read, nothing is given, and the frame is read whole as before (unless pages of
// the text given up went, `gone`). A long frame's records are read so on a few threads at once,
// each a stretch of them into events of its own, and put together in their order.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// As told by read_records_in_pieces (for the frames of its size on, in pieces of its size).
std::atomic<std::size_t> pieces_from{kSpentFrameBytes};
std::atomic<std::size_t> piece_bytes{kPieceBytes};
// From this size on a frame's records are read on threads (as many as kThreads, a stretch of at
// least that size's share each): a thread's start and the stretches' ends found cost far less than
// a couple of MiB of records read. Below it a frame is read on one thread: the records the threads
// build stay in their own heaps, which a session of a few MiB of small events paid for with close
// to half its bytes again held. As told by read_records_on_threads.
constexpr std::size_t kThreadsFrom = std::size_t{16} << 20;
constexpr unsigned kThreads = 4;
std::atomic<std::size_t> threads_from{kThreadsFrom};
std::atomic<unsigned> threads_most{kThreads};

}  // namespace

namespace detail {

std::size_t records_piece_bytes() { return piece_bytes.load(std::memory_order_relaxed); }
std::size_t records_threads_from() { return threads_from.load(std::memory_order_relaxed); }
unsigned records_threads_most() { return threads_most.load(std::memory_order_relaxed); }

bool read_stretch(std::string_view text, std::string_view member, double from_seq, std::size_t at, std::size_t stop,
                  od::parser& parser, std::string& piece, GivenUpText& given_up, std::vector<SessionWireEvent>& events,
                  std::size_t& budget) {
  constexpr std::size_t npos = std::string_view::npos;
  const std::size_t piece_size = piece_bytes.load(std::memory_order_relaxed);
  // (The scans stop at the stretch's end: the text past it is another's, and may go meanwhile.)
  text = text.substr(0, stop + 1);
  OnDemandFrame reader(member, false, from_seq);
  reader.budget_trees(budget);
  char* const base = given_up.text;
  char* const first = base ? base + std::max(at, given_up.keep_below) : nullptr;
  char* released = first;  // the text given up before here went
  bool last = false;
  // Past a record that ends at `end`: the records end there (`last`), or `at` is where the next
  // one begins; false where neither a comma nor the stretch's end follows it.
  const auto past = [&](std::size_t end) {
    const std::size_t next = json_space_end(text, end);
    if (next == stop) return last = true;
    if (next > stop || text[next] != ',') return false;
    at = json_space_end(text, next + 1);
    return at < stop;
  };
  while (!last) {
    // The records from `at` until they fill a piece (one at least), and where the next begins:
    // the first to end past the piece's size found by the bracket scan, the last ones one by one.
    const std::size_t from = at;
    std::size_t end = json_container_end_from(text, from, from + piece_size);
    const bool scanned = end != npos && end < stop;
    if (scanned && !past(end)) return false;
    while (!scanned) {
      end = json_value_end(text, at);
      if (end == npos || end > stop || !past(end)) return false;
      if (last || end - from >= piece_size) break;
    }
    piece.reserve(end - from + 2 + simdjson::SIMDJSON_PADDING);
    piece.assign(1, '[');
    piece.append(text, from, end - from);
    piece.push_back(']');
    od::document doc;
    if (parser.iterate(piece.data(), piece.size(), piece.capacity()).get(doc)) return false;
    const auto& implementation = parser.*parser_implementation();
    if (!implementation) return false;
    reader.tokens(doc, piece, *implementation);
    if (!reader.read_piece(doc, events, last ? 0 : stop - at)) return false;
    // The text given up behind the records read goes (its whole pages), within its bounds.
    if (base != nullptr && (!last || given_up.to_stop)) {
      std::size_t to_at = last ? stop : at;
      if (given_up.kept_from) to_at = std::min(to_at, given_up.kept_from->load(std::memory_order_acquire));
      char* const to = base + to_at;
      if (to - released >= static_cast<std::ptrdiff_t>(last ? 4096 : piece_size)) {
        sys::release_pages(released, to);
        // (Next time from the page `to` lies in, where that page is the stretch's own.)
        released =
            std::max(first, reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(to) & ~std::uintptr_t{4095}));
        given_up.gone = true;
        given_up.went_to = std::max(given_up.went_to, to_at);
      }
    }
  }
  reader.records_read(events);
  budget = reader.tree_values_left();
  return true;
}

std::optional<FrameWithRecords> read_head(std::string_view text, std::size_t open, std::size_t close,
                                          std::string_view member, double from_seq) {
  std::string head;
  head.reserve(open + 1 + (text.size() - close) + kFrameTextSlack);
  head.append(text, 0, open + 1);
  head.append(text, close);
  auto out = read_whole(head, member, head.capacity(), from_seq, nullptr, nullptr);
  if (!out || !out->records || !out->records->empty()) return std::nullopt;
  return out;
}

}  // namespace detail

namespace {

// Where a stretch of about `bytes` of the records from `at` (to their "]" at `close`) ends: the
// comma after its last record (`comma`, npos where the records end first), `at` then where the next
// begins. False where the records are not found so.
bool cut_stretch(std::string_view text, std::size_t& at, std::size_t close, std::size_t bytes, std::size_t& comma) {
  constexpr std::size_t npos = std::string_view::npos;
  comma = npos;
  const std::size_t end = detail::json_container_end_from(text, at, at + bytes);
  if (end == npos || end >= close) return true;
  const std::size_t next = detail::json_space_end(text, end);
  if (next == close) return true;
  if (next > close || text[next] != ',') return false;
  at = detail::json_space_end(text, next + 1);
  comma = next;
  return at < close;
}

std::optional<FrameWithRecords> read_in_pieces(std::string_view text, std::string_view member, double from_seq,
                                               char* given_up, bool& gone) {
  constexpr std::size_t npos = std::string_view::npos;
  const std::size_t open = detail::snapshot_records_open(text, member);
  if (open == npos) return std::nullopt;
  const std::size_t close = detail::snapshot_records_close(text, open);
  if (close == npos) return std::nullopt;
  std::optional<FrameWithRecords> out = detail::read_head(text, open, close, member, from_seq);
  if (!out) return std::nullopt;
  std::vector<SessionWireEvent>& events = *out->records;
  const std::size_t at = detail::json_space_end(text, open + 1);
  if (at == close) return out;
  const std::size_t budget = host_json_value_budget(text.size());
  std::size_t count = 1;
  if (const std::size_t from = threads_from.load(std::memory_order_relaxed); text.size() >= from) {
    const unsigned threads = threads_most.load(std::memory_order_relaxed);
    const std::size_t least = std::max<std::size_t>(1, from / threads);
    count = std::min<std::size_t>(threads, std::max<std::size_t>(1, (close - at) / least));
  }
  // Each stretch onto events of its own, the first onto the frame's, on a thread of its own as soon
  // as its end is found, the last here; the trees of them all within the one budget, as where they
  // are read one after another.
  const std::size_t each = (close - at) / count;
  std::vector<std::size_t> starts(count, at), stops(count, close), left(count, budget);
  std::vector<std::vector<SessionWireEvent>> others(count - 1);
  std::vector<char> read(count, 0), went(count, 0);
  const auto stretch = [&](std::size_t k) {
    od::parser parser;
    std::string piece;
    detail::GivenUpText spent{given_up};
    read[k] = allocate_frame_parser(parser, 2 * detail::records_piece_bytes()) &&
              detail::read_stretch(text, member, from_seq, starts[k], stops[k], parser, piece, spent,
                                   k == 0 ? events : others[k - 1], left[k]);
    went[k] = spent.gone;
  };
  bool cut = true;
  {
    std::vector<std::jthread> threads;
    threads.reserve(count - 1);
    std::size_t k = 0;
    for (std::size_t next = at; k + 1 < count; ++k) {
      std::size_t comma = 0;
      if (!(cut = cut_stretch(text, next, close, each, comma)) || comma == std::string_view::npos) break;
      stops[k] = comma;
      starts[k + 1] = next;
      try {
        threads.emplace_back(stretch, k);
      } catch (const std::system_error&) {
        stretch(k);  // no thread to be had: read here
      }
    }
    if (cut) stretch(k);
    count = k + 1;
  }
  gone = std::find(went.begin(), went.end(), 1) != went.end();
  const auto read_to = read.begin() + static_cast<std::ptrdiff_t>(count);
  if (!cut || std::find(read.begin(), read_to, 0) != read_to) return std::nullopt;
  std::size_t taken = 0, more = 0;
  for (std::size_t k = 0; k < count; ++k) taken += budget - left[k];
  if (taken > budget) return std::nullopt;
  if (count == 1) return out;
  for (std::size_t k = 1; k < count; ++k) more += others[k - 1].size();
  events.reserve(events.size() + more);
  for (std::size_t k = 1; k < count; ++k)
    std::move(others[k - 1].begin(), others[k - 1].end(), std::back_inserter(events));
  return out;
}

// The fast road. `given_up`: the caller's text, whose pages may go as it is read (`gone` then
// tells whether any went).
std::optional<FrameWithRecords> read_fast(std::string_view text, std::string_view member, std::size_t allocated,
                                          double from_seq, char* given_up, bool* gone) {
  // (Only a text given up: one its caller keeps is there whole anyway, and reading it whole at
  // once is a few percent faster than finding and copying out its pieces.)
  const bool given_up_in_pieces = given_up != nullptr && text.size() >= pieces_from.load(std::memory_order_relaxed) &&
                                  text.size() < kStringsHeldFrameBytes;
  if ((given_up_in_pieces || text.size() >= threads_from.load(std::memory_order_relaxed)) &&
      !std::memchr(text.data(), '\0', text.size())) {
    bool went = false;
    auto pieces = read_in_pieces(text, member, from_seq, given_up, went);
    if (gone) *gone = went;
    if (pieces || went) return pieces;
  }
  return read_whole(text, member, allocated, from_seq, given_up, gone);
}

// The fast road on the whole text at once.
std::optional<FrameWithRecords> read_whole(std::string_view text, std::string_view member, std::size_t allocated,
                                           double from_seq, char* given_up, bool* gone) {
  static_assert(kFrameTextSlack >= simdjson::SIMDJSON_PADDING);
  if (std::memchr(text.data(), '\0', text.size())) return std::nullopt;  // the tree road words it
  // A long frame without a snapshot's records is a tree: its values are counted before the parser's
  // first pass, which for a text of small values is four times its size (the tree road refuses it).
  if (text.size() > kSpentFrameBytes && detail::snapshot_records_open(text, member) == std::string_view::npos &&
      past_host_json_value_budget(text))
    return std::nullopt;
  thread_local od::parser kept;
  std::optional<od::parser> own;
  od::parser* parser = &kept;
  if (text.size() > kKeptFrameParserBytes) {
    parser = &own.emplace();
    if (!allocate_frame_parser(*parser, text.size())) return std::nullopt;
  }
  std::optional<simdjson::padded_string> copy;
  simdjson::padded_string_view padded(text.data(), text.size(), std::max(allocated, text.size()));
  if (padded.padding() < simdjson::SIMDJSON_PADDING) {
    copy.emplace(text);
    padded = simdjson::padded_string_view(copy->data(), copy->size(), copy->size() + simdjson::SIMDJSON_PADDING);
  }
  const bool held = parser != &kept && text.size() >= kStringsHeldFrameBytes;
  // The strings fill at most as many bytes as the text has (each is no longer unescaped than
  // written, its end mark in place of its quotes): those pages are given as they are about to be
  // filled, and what the strings left of them is given back once they are read. A copy of the
  // text, or a text given up, goes back as it is read.
  std::uint8_t* strings = held ? (parser->*parser_strings()).get() : nullptr;
  char* spent = !held ? nullptr : copy ? copy->data() : given_up;
  od::document doc;
  if (parser->iterate(padded).get(doc)) return std::nullopt;
  FrameWithRecords out;
  OnDemandFrame reader(member, held, from_seq);
  reader.budget_trees(host_json_value_budget(text.size()));
  if (const auto& implementation = parser->*parser_implementation())
    reader.tokens(doc, std::string_view(padded.data(), padded.size()), *implementation);
  std::optional<FramePages> pages;
  if (strings)
    reader.pages(&pages.emplace(doc, strings, text.size(), spent, text.size()));
  else if (parser != &kept && text.size() >= kSpentFrameBytes)
    reader.spend_behind(copy ? copy->data() : given_up);
  if (!strings && (copy || given_up)) reader.spend_long_strings(copy ? copy->data() : given_up);
  if (!strings && (copy || given_up)) reader.spend_long_strings(copy ? copy->data() : given_up);
  const bool read = reader.read(doc, out);
  if (gone) *gone = (pages && pages->text_gone() && spent == given_up) || (!copy && given_up && reader.text_spent());
  if (!read) return std::nullopt;
  if (pages) pages->stop();
  if (strings) {
    sys::release_pages((doc.*document_iterator()).string_buf_loc(), strings + text.size());
    reader.hold(std::move(parser->*parser_strings()));
  }
  return out;
}

}  // namespace

void read_records_on_threads(std::size_t from_bytes, unsigned threads) {
  threads_from.store(from_bytes == 0 ? kThreadsFrom : from_bytes, std::memory_order_relaxed);
  threads_most.store(threads == 0 ? kThreads : threads, std::memory_order_relaxed);
}

void read_records_in_pieces(std::size_t from_bytes, std::size_t bytes) {
  pieces_from.store(from_bytes == 0 ? kSpentFrameBytes : from_bytes, std::memory_order_relaxed);
  piece_bytes.store(bytes == 0 ? kPieceBytes : bytes, std::memory_order_relaxed);
}

std::optional<FrameWithRecords> read_frame_with_records_fast(std::string_view text, std::string_view member,
                                                             std::size_t allocated, double from_seq) {
  return read_fast(text, member, allocated, from_seq, nullptr, nullptr);
}

std::size_t frame_value_budget(std::string_view text, std::string_view member) {
  std::size_t records = 0;
  if (const std::size_t open = detail::snapshot_records_open(text, member); open != std::string_view::npos) {
    const std::size_t close = detail::snapshot_records_close(text, open);
    if (close != std::string_view::npos && close > open) records = close - open;
  }
  return host_json_value_budget(text.size() - records) + records / kRecordBytesPerValue;
}

bool past_frame_value_budget(std::string_view text, std::string_view member) {
  return past_host_json_value_budget(text, frame_value_budget(text, member));
}

std::optional<FrameWithRecords> decode_frame_with_records_via_tree(std::string_view text, std::string_view member,
                                                                   double from_seq) {
  auto frame = decode_host_frame(text, frame_value_budget(text, member));
  if (!frame) return std::nullopt;
  FrameWithRecords out{std::move(*frame), std::nullopt};
  if (!out.frame.is_object()) return out;
  auto m = out.frame.find(std::string(member));
  if (m == out.frame.end() || !m->is_object()) return out;
  auto type = m->find("type");
  auto records = m->find("records");
  if (type != m->end() && type->is_string() && type->get_ref<const std::string&>() == "snapshot" &&
      records != m->end() && records->is_array()) {
    out.records = session_page_events(std::move(*records));
    *records = Tree::array();
    std::erase_if(*out.records, [from_seq](const SessionWireEvent& e) { return e.seq < from_seq; });
  }
  return out;
}

std::optional<FrameWithRecords> decode_frame_with_records(std::string_view text, std::string_view member,
                                                          double from_seq) {
  if (auto fast = read_frame_with_records_fast(text, member, 0, from_seq)) return fast;
  return decode_frame_with_records_via_tree(text, member, from_seq);
}

std::optional<FrameWithRecords> decode_frame_with_records(const std::string& text, std::string_view member,
                                                          double from_seq) {
  if (auto fast = read_frame_with_records_fast(text, member, text.capacity(), from_seq)) return fast;
  return decode_frame_with_records_via_tree(text, member, from_seq);
}

std::optional<FrameWithRecords> decode_frame_giving_up_text(std::string& text, std::string_view member,
                                                            bool& text_gone) {
  text_gone = false;
  if (auto fast = read_fast(text, member, text.capacity(), kAllRecords, text.data(), &text_gone)) return fast;
  if (text_gone) return std::nullopt;
  return decode_frame_with_records_via_tree(text, member);
}

namespace {

bool same_number(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

bool same_tree(const Tree& a, const Tree& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Tree::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia.key() != ib.key() || !same_tree(*ia, *ib)) return false;
      return true;
    }
    case Tree::value_t::array:
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_tree(a[i], b[i])) return false;
      return true;
    case Tree::value_t::number_float: return same_number(a.get<double>(), b.get<double>());
    default: return a == b;
  }
}

}  // namespace

bool identical(const FrameWithRecords& a, const FrameWithRecords& b) {
  if (!same_tree(a.frame, b.frame) || a.records.has_value() != b.records.has_value()) return false;
  if (!a.records) return true;
  if (a.records->size() != b.records->size()) return false;
  for (std::size_t i = 0; i < a.records->size(); ++i) {
    const auto& x = (*a.records)[i];
    const auto& y = (*b.records)[i];
    if (x.kind != y.kind || !same_number(x.seq, y.seq) || !same_number(x.time, y.time) || x.ignorable != y.ignorable ||
        !vek::wire::identical(*x.data, *y.data))
      return false;
  }
  return true;
}

}  // namespace vek::wire
