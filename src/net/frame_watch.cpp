#include "net/frame_watch.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <simdjson.h>

namespace veknative::net {

std::size_t FrameWatch::pass(unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  std::size_t frame_at = 0;  // where the frame in hand began in these bytes (0: before them)
  while (i < n) {
    switch (state_) {
      case State::Aside:
      case State::Refused: return n;
      case State::Response: i = response(p, n, i); break;
      case State::Head:
        if (head_len_ == 0) {
          frame_at = i;
          if (!first_byte(p[i])) return stand_aside(n);
        }
        head_[head_len_++] = p[i++];
        if (head_len_ == 2 && !second_byte()) return stand_aside(n);
        if (head_len_ == head_need_) {
          remain_ = head_[1] & 0x7f;
          if (head_need_ > 2) {
            remain_ = 0;
            for (unsigned k = 2; k < head_need_; ++k) remain_ = remain_ << 8 | head_[k];
          }
          state_ = State::Payload;
          if (remain_ == 0 && !frame_ended()) return refuse(frame_at);
        }
        break;
      case State::Payload: {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(remain_, n - i));
        if (data_ && text_ && !check(reinterpret_cast<const char*>(p + i), k)) return refuse(frame_at);
        i += k;
        remain_ -= k;
        if (remain_ == 0 && !frame_ended()) return refuse(frame_at);
        break;
      }
    }
  }
  return n;
}

std::size_t FrameWatch::response(const unsigned char* p, std::size_t n, std::size_t i) {
  static constexpr char kEnd[] = "\r\n\r\n";
  for (; i < n; ++i) {
    if (status_len_ < sizeof status_) status_[status_len_++] = static_cast<char>(p[i]);
    ended_ = p[i] == kEnd[ended_] ? ended_ + 1 : p[i] == '\r' ? 1 : 0;
    if (ended_ == 4) {
      // "HTTP/1.1 101 Switching Protocols"
      const bool upgraded = status_len_ == sizeof status_ && std::string_view(status_ + 8, 4) == " 101" &&
                            (status_[12] == ' ' || status_[12] == '\r');
      state_ = upgraded ? State::Head : State::Aside;
      return i + 1;
    }
  }
  return i;
}

bool FrameWatch::first_byte(unsigned char& b) {
  const unsigned op = b & 0x0f;
  fin_ = (b & 0x80) != 0;
  if ((b & 0x70) != 0) return false;
  if (op >= 8) {
    data_ = false;
    return op <= 10 && fin_;
  }
  data_ = true;
  if (op == 0) return open_;
  if ((op != 1 && op != 2) || open_) return false;
  open_ = true;
  text_ = op == 1;
  kinds_.push_back(text_);
  carry_len_ = 0;
  if (text_) b = static_cast<unsigned char>((b & 0xf0) | 2);
  return true;
}

bool FrameWatch::second_byte() {
  if ((head_[1] & 0x80) != 0) return false;  // a server's frames carry no mask
  const unsigned len = head_[1] & 0x7f;
  if (!data_ && len > 125) return false;
  head_need_ = 2 + (len == 126 ? 2 : len == 127 ? 8 : 0);
  return true;
}

bool FrameWatch::frame_ended() {
  state_ = State::Head;
  head_len_ = 0;
  head_need_ = 2;
  if (!data_ || !fin_) return true;
  open_ = false;
  return !text_ || carry_len_ == 0;
}

bool FrameWatch::check(const char* p, std::size_t k) {
  if (carry_len_ > 0) {
    const std::size_t take = std::min<std::size_t>(carry_need_ - carry_len_, k);
    std::memcpy(carry_ + carry_len_, p, take);
    carry_len_ += static_cast<unsigned>(take);
    p += take;
    k -= take;
    if (carry_len_ < carry_need_) return true;
    if (!simdjson::validate_utf8(carry_, carry_len_)) return false;
    carry_len_ = 0;
  }
  std::size_t cut = 0;
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, k); ++back) {
    const auto c = static_cast<unsigned char>(p[k - back]);
    if ((c & 0xc0) == 0x80) continue;
    const unsigned need = c >= 0xf8 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    if (need > back) {
      cut = back;
      carry_need_ = need;
    }
    break;
  }
  if (!simdjson::validate_utf8(p, k - cut)) return false;
  std::memcpy(carry_, p + k - cut, cut);
  carry_len_ = static_cast<unsigned>(cut);
  return true;
}

}  // namespace veknative::net
