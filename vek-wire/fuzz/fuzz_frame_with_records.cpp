// A Host frame read on the fast road and on the road through the JSON tree: where the fast road
// reads a frame, it must give what the tree road gives, to the kind of every number. And the same
// frame skimmed as it comes, in pieces, for a reader holding its history up to a mark: what is kept
// reads from the mark as the whole frame does, or, where records went, not from the mark at all.
// And read as it comes, in arrival pieces: as read whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vek/wire/frame_records.hpp"
#include "vek/wire/records_ahead.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vek::wire;
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    // Skimmed in short pieces and in long ones, each with the processor's wider scans (where it
    // has them) and without: both ways keep the same.
    const RecordMark mark{3, 30, "step/end"};
    const auto same = [](const auto& a, const auto& b) {
      return a.has_value() == b.has_value() && (!a || identical(*a, *b));
    };
    for (const std::size_t piece : {std::size_t{37}, std::size_t{1000}}) {
      std::string kept[2];
      bool cut[2] = {};
      std::optional<FrameWithRecords> from_whole[2];
      for (int wide = 0; wide < 2; ++wide) {
        use_wide_scans(wide == 1);
        SnapshotSkim skim("follow-1", "value", mark.seq);
        for (std::size_t at = 0; at < text.size(); at += piece)
          skim.take(std::string_view(text).substr(at, piece), kept[wide]);
        skim.finish(kept[wide]);
        cut[wide] = skim.cut();
        from_whole[wide] = decode_frame_from_mark(text, "value", mark);
      }
      if (kept[0] != kept[1] || cut[0] != cut[1] || !same(from_whole[0], from_whole[1])) std::abort();
      const auto from_kept = decode_frame_from_mark(kept[1], "value", mark);
      // (Records left out are never read, by the skim or from the mark: a frame that is JSON but
      // for those may read from the mark once they went, though it does not read whole.)
      if (cut[1] ? from_kept && from_kept->from_mark && !same(from_kept, from_whole[1]) && nlohmann::json::accept(text)
                 : !same(from_kept, from_whole[1]))
        std::abort();
    }
  }
  {
    // Skimmed again with what a copy of it began its records with, the copy as it is, with a byte
    // of it changed, with a stretch of it left out or written twice: where the skim passes over
    // those bytes it keeps what scanning keeps, and where it does not, what it keeps reads from
    // the mark only as the whole frame does. So too with the bytes it does without left unseen,
    // where the copy is the frame (else what lay unseen is taken to be what it was: no more than
    // that it reads without fault is asked).
    const auto whole = decode_frame_with_records(text, "value");
    if (whole && whole->records && !whole->records->empty()) {
      const SessionWireEvent& last = whole->records->back();
      const RecordMark mark{last.seq, last.time, last.kind};
      const auto from_whole = decode_frame_from_mark(text, "value", mark);
      const std::size_t at = (size * 2654435761u) % size, stretch = std::min<std::size_t>(1 + size % 97, size - at);
      for (int changed = 0; changed < 4; ++changed) {
        std::string copy = text;
        if (changed == 1) copy[at] ^= static_cast<char>(1 + size % 7);
        if (changed == 2) copy.erase(at, stretch);
        if (changed == 3) copy.insert(at, text, at, stretch);
        const auto prefix = snapshot_prefix(copy, "value", "follow-1");
        if (!prefix) continue;
        const auto told = std::make_shared<const SnapshotPrefix>(*prefix);
        for (const std::size_t piece : {std::size_t{37}, std::size_t{1000}}) {
          std::string kept[3];
          for (int with = 0; with < 3; ++with) {
            SnapshotSkim skim("follow-1", "value", mark.seq, with ? told : nullptr);
            for (std::size_t at = 0; at < text.size();) {
              if (const std::size_t k = with == 2 ? std::min({skim.unneeded(), piece, text.size() - at}) : 0) {
                skim.passed_over(k);
                at += k;
                continue;
              }
              skim.take(std::string_view(text).substr(at, piece), kept[with]);
              at += piece;
            }
            skim.finish(kept[with]);
            if (with == 2 && changed != 0) continue;
            if (with && skim.jumped() && kept[with] != kept[0]) std::abort();
            const auto from_kept = decode_frame_from_mark(kept[with], "value", mark);
            if (with && from_kept && from_kept->from_mark && !(from_whole && identical(*from_kept, *from_whole)))
              std::abort();
          }
        }
      }
    }
  }
  auto fast = read_frame_with_records_fast(text, "value", text.capacity());
  {
    // Its text given up and its records read a piece of a few at a time, as a long frame's are:
    // the same as read whole (or, where the text went and the frame did not read, nothing).
    std::string given;
    given.reserve(size + kFrameTextSlack);
    given = text;
    bool gone = false;
    // (And on a few threads, a stretch of them each.)
    read_records_in_pieces(1, 1 + size % 300);
    read_records_on_threads(size % 2 ? 1 : std::numeric_limits<std::size_t>::max(), 2 + size % 3);
    auto pieces = decode_frame_giving_up_text(given, "value", gone);
    read_records_on_threads(0, 0);
    read_records_in_pieces(0, 0);
    const auto whole = fast ? fast : decode_frame_with_records_via_tree(text, "value");
    if (pieces ? !(whole && identical(*pieces, *whole)) : whole && !gone) std::abort();
    // And read as it comes, in pieces whose ends the input's own bytes choose (a string, an escape,
    // a character cut anywhere): the same again, or nothing with the text there as it came where
    // none of it went; its prefix that of the whole text.
    read_records_in_pieces(1, 1 + size % 300);
    read_records_on_threads(1 + size % 500, 1 + size % 3);
    std::string arriving;
    arriving.reserve(size + kFrameTextSlack);
    arriving.assign(size, '#');
    std::optional<FrameWithRecords> ahead_read;
    std::optional<SnapshotPrefix> ahead_prefix;
    bool ahead_gone = false;
    {
      RecordsAhead ahead("value");
      for (std::size_t at = 0, k = 0; at < size; ++k) {
        const std::size_t piece = 1 + (data[(k * 7919) % size] * 131 + k) % 257;
        const std::size_t end = std::min(size, at + piece);
        std::memcpy(arriving.data() + at, data + at, end - at);
        at = end;
        ahead.came(arriving.data(), at);
      }
      ahead.ended();
      ahead_read = ahead.decode(arriving, ahead_gone);
      if (ahead_read) ahead_prefix = ahead.prefix(arriving, "follow-1");
    }
    read_records_on_threads(0, 0);
    read_records_in_pieces(0, 0);
    if (ahead_read ? !(whole && identical(*ahead_read, *whole)) : !ahead_gone && arriving != text) std::abort();
    if (ahead_read) {
      const auto told = snapshot_prefix(text, "value", "follow-1");
      // (Not noted where the last records' pages went.)
      if (ahead_prefix ? !told : told && !ahead_gone) std::abort();
      if (ahead_prefix && (told->hash_high != ahead_prefix->hash_high || told->hash_low != ahead_prefix->hash_low ||
                           told->ends_high != ahead_prefix->ends_high || told->length != ahead_prefix->length))
        std::abort();
    }
  }
  if (!fast) return 0;
  auto tree = decode_frame_with_records_via_tree(text, "value");
  if (!tree || !identical(*fast, *tree)) std::abort();
  return 0;
}
