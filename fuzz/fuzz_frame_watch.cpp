// The WebSocket client's watch over a server's frames (net/frame_watch.cpp): the same bytes read
// whole, in two reads cut at every point, a byte at a time, and in reads of sizes the input picks
// with stretches of payload let go unread as the client's socket lets them go (within a data
// frame's payload, never while a character cut by the last read wants its rest). Every reading
// must agree with the whole one: the same message kinds, the same refusal (but that a character
// cut by the last read is refused once it is whole), and the same bytes going up (text opcodes
// rewritten alike); a refused reading holds back at least one byte, and never less than the whole
// reading went up. A stretch let go unread is compared with a whole reading of the
// bytes where that stretch is ASCII.
//
// Input: a flags byte (bit 0: the stream begins with a 101 response of its own, so the fuzzer
// writes frames only), a plan length L (at most 32), L plan bytes (bit 7: order a stretch of
// ((b & 0x7f) + 1) * 3 bytes let go; else a read of (b & 0x7f) + 1 bytes), then the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/frame_watch.hpp"

namespace {

using veknative::net::FrameWatch;

struct Reading {
  std::string bytes;  // as they went up (rewritten), or as let go unread
  bool refused = false;
  std::vector<bool> kinds;
  bool pending = false;  // it ended with a character cut by the last read still wanting bytes
};

std::vector<bool> kinds_of(FrameWatch& w) {
  std::vector<bool> kinds;
  while (auto k = w.take_kind()) kinds.push_back(*k);
  return kinds;
}

// The stream in reads ending at `ends` (increasing, the last one the stream's end).
Reading in_reads(const std::string& stream, const std::vector<std::size_t>& ends) {
  FrameWatch w;
  Reading r;
  std::size_t from = 0;
  for (std::size_t end : ends) {
    std::string piece = stream.substr(from, end - from);
    const std::size_t up = w.pass(reinterpret_cast<unsigned char*>(piece.data()), piece.size());
    if (up > piece.size()) std::abort();
    r.bytes.append(piece, 0, up);
    if (up < piece.size() || w.refused()) {
      if (!w.refused()) std::abort();  // bytes held back only when refused
      break;
    }
    from = end;
  }
  r.refused = w.refused();
  r.kinds = kinds_of(w);
  r.pending = w.cut_character_wants() > 0;
  return r;
}

// The whole reading of `stream`, with the buffer as the watch left it.
struct Whole {
  Reading reading;
  std::string buffer;
};

Whole whole(const std::string& stream) {
  Whole out;
  out.buffer = stream;
  FrameWatch w;
  const std::size_t up = w.pass(reinterpret_cast<unsigned char*>(out.buffer.data()), out.buffer.size());
  if (up > stream.size() || (up < stream.size()) != w.refused()) std::abort();
  out.reading.bytes = out.buffer.substr(0, up);
  out.reading.refused = w.refused();
  out.reading.kinds = kinds_of(w);
  return out;
}

void agrees(const Whole& w, const Reading& r, std::size_t n) {
  if (r.kinds != w.reading.kinds) std::abort();
  if (r.refused != w.reading.refused) {
    // A character cut where a read ended is checked once it is whole (or its message ends): a
    // reading that ends with one still wanting bytes may not yet refuse what a whole read refuses.
    if (r.refused || !r.pending || r.bytes != w.buffer) std::abort();
    return;
  }
  if (!r.refused) {
    if (r.bytes != w.reading.bytes || r.bytes.size() != n) std::abort();
    return;
  }
  if (r.bytes.size() < w.reading.bytes.size() || r.bytes.size() >= n) std::abort();
  if (std::string_view(w.buffer).substr(0, r.bytes.size()) != r.bytes) std::abort();
}

// Reads as the plan says, letting stretches go unread as the client's socket does; `stand_in` gets
// the stream with every byte let go unread made 'x'.
Reading planned(const std::string& stream, std::string_view plan, std::string& stand_in) {
  constexpr std::size_t kRoom = 64;
  FrameWatch w;
  Reading r;
  stand_in = stream;
  std::size_t at = 0, step = 0;
  while (at < stream.size() && !w.refused()) {
    const unsigned char b = step < plan.size() ? static_cast<unsigned char>(plan[step]) : 7;
    ++step;
    std::size_t read = (b & 0x7f) + 1u;
    if (b & 0x80) {
      const std::size_t left = ((b & 0x7fu) + 1u) * 3u;
      const unsigned cut = w.cut_character_wants();
      // (A frame may announce more than the stream holds: the socket lets go what came.)
      const auto n = static_cast<std::size_t>(
          std::min<std::uint64_t>({cut > 0 ? cut : left, kRoom, w.data_left(), stream.size() - at}));
      if (n > 0 && cut == 0) {
        w.passed(n);
        std::memset(stand_in.data() + at, 'x', n);
        r.bytes.append(n, 'x');
        at += n;
        continue;
      }
      if (n > 0) read = n;
    }
    std::string piece = stream.substr(at, read);
    const std::size_t up = w.pass(reinterpret_cast<unsigned char*>(piece.data()), piece.size());
    r.bytes.append(piece, 0, up);
    at += piece.size();
  }
  r.refused = w.refused();
  r.kinds = kinds_of(w);
  r.pending = w.cut_character_wants() > 0;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool with_response = data[0] & 1;
  const std::size_t plan_len = std::min<std::size_t>({data[1], 32, size - 2});
  const std::string_view plan(reinterpret_cast<const char*>(data + 2), plan_len);
  std::string stream = with_response ? "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n" : "";
  stream.append(reinterpret_cast<const char*>(data + 2 + plan_len), size - 2 - plan_len);
  const std::size_t n = stream.size();
  if (n == 0) return 0;

  const Whole all = whole(stream);
  // Two reads cut at every point (at most 512 points, spread over a longer stream).
  const std::size_t points = std::min<std::size_t>(n - 1, 512);
  for (std::size_t k = 1; k <= points; ++k) {
    const std::size_t cut = n - 1 <= 512 ? k : k * (n - 1) / points;
    agrees(all, in_reads(stream, {cut, n}), n);
  }
  // A byte at a time.
  std::vector<std::size_t> ends(n);
  for (std::size_t i = 0; i < n; ++i) ends[i] = i + 1;
  agrees(all, in_reads(stream, ends), n);
  // As the plan says, against the whole reading of the stream as it was seen.
  std::string stand_in;
  const Reading p = planned(stream, plan, stand_in);
  agrees(whole(stand_in), p, n);
  return 0;
}
