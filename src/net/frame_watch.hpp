// Follows a WebSocket server's frames as their bytes come up from the socket (the client's next
// layer, websocket_client.cpp), checking text messages' UTF-8 a whole read at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace veknative::net {

// Follows the server's frames as their bytes come up from the socket, once the upgrade's response
// has passed, without copying them: a text message is handed up marked as binary, so that the
// stream does not check its UTF-8 byte by byte, and its bytes are checked here instead, a whole
// read at a time. The kinds of the messages are kept in order for `got_text`. What the stream
// refuses anyway (a masked frame, reserved bits or opcodes, a frame out of place) is left as it
// came, and this stands aside from then on; so it does for a response other than 101 and for
// compressed messages, which the stream checks after inflating them.
class FrameWatch {
 public:
  // The `n` bytes just read at `p` (rewritten in place where a text frame starts): how many of
  // them go up. All, unless a text message turned out not to be UTF-8 here: then the bytes from
  // its current frame on are held back (at least one of its own), the stream cannot finish the
  // message, and `refused` holds.
  std::size_t pass(unsigned char* p, std::size_t n);

  bool refused() const { return state_ == State::Refused; }
  // How much of the frame in hand's payload is still to come, of a data frame's; and how many
  // bytes of it a character cut where the last read ended still wants (none may go unseen first).
  std::uint64_t data_left() const { return state_ == State::Payload && data_ ? remain_ : 0; }
  unsigned cut_character_wants() const { return carry_len_ > 0 ? carry_need_ - carry_len_ : 0; }
  // The next `n` bytes of it (at most as many) went unseen.
  void passed(std::size_t n) {
    remain_ -= n;
    if (remain_ == 0) frame_ended();
  }
  // Whether a data message began and its last frame has not ended (as far as it follows them).
  bool in_message() const { return open_ && (state_ == State::Head || state_ == State::Payload); }
  // The kind of the oldest message begun and not yet taken (true: text); none once it stood aside
  // before the message began.
  std::optional<bool> take_kind() {
    if (kinds_.empty()) return std::nullopt;
    const bool text = kinds_.front();
    kinds_.pop_front();
    return text;
  }

 private:
  enum class State { Response, Head, Payload, Aside, Refused };

  // The response's header block, to the blank line that ends it (a 101 response has no body):
  // the bytes after it are frames.
  std::size_t response(const unsigned char* p, std::size_t n, std::size_t i);

  bool first_byte(unsigned char& b);
  bool second_byte();

  // The frame's payload ended: false when it ended a text message that is cut inside a character.
  bool frame_ended();

  // The next bytes of a text message's payload. A character cut at their end is carried (at most
  // three bytes) into the next.
  bool check(const char* p, std::size_t k);

  std::size_t stand_aside(std::size_t n) {
    state_ = State::Aside;
    return n;
  }
  std::size_t refuse(std::size_t from) {
    state_ = State::Refused;
    return from;
  }

  State state_ = State::Response;
  char status_[13];
  unsigned status_len_ = 0;
  unsigned ended_ = 0;  // how much of the blank line's "\r\n\r\n" came
  unsigned char head_[10];
  unsigned head_len_ = 0;
  unsigned head_need_ = 2;
  std::uint64_t remain_ = 0;  // of the frame's payload
  bool fin_ = false;
  bool data_ = false;  // the frame in hand is a data frame (else control)
  bool open_ = false;  // a data message began and its last frame has not ended
  bool text_ = false;  // that message is text
  char carry_[4];
  unsigned carry_len_ = 0;
  unsigned carry_need_ = 0;
  std::deque<bool> kinds_;
};

}  // namespace veknative::net
