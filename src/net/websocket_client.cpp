// The one unit that compiles the outgoing WebSocket's stream operations. Plain and TLS sockets
// share one stream type: its next layer picks TLS or the bare socket when the socket is made, so
// the WebSocket operations are compiled once, with the erased completion types of
// websocket_client.hpp.
#include "net/websocket_client.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associator.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "net/frame_watch.hpp"
#include "vek/sys/huge_pages.hpp"

namespace veknative::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// The room a sieve's bytes are read into, used again for each read: small enough to stay in the
// processor's own cache, so that the kernel's copy into it and the sieve's pass over what came
// both find it there (a room of megabytes is written out to memory at each read and read back in;
// in the window that took the socket thread from about 11 to about 18 ms a 23 MB snapshot), large
// enough that a long message takes a few hundred reads, not thousands. It goes with the message.
constexpr std::size_t kSieveRoom = std::size_t{256} << 10;
// The room is this long (an address range: no page past what a read wrote is ever used), so that
// a stretch let go unread in the kernel goes a few MiB a read rather than the room's worth: the
// socket thread wakes a tenth as often over a held snapshot. Bytes that are read go into its
// first kSieveRoom only.
constexpr std::size_t kPassRoom = std::size_t{2} << 20;

// What a read's buffer orders the stream under it: to let go unread the next bytes of the frame in
// hand that the message's sieve does without, for reads into `room`, at most `left` of them. The
// stream tells how many the last read let go (`passed`; 0: it read what it brought).
struct PassOver {
  const void* room = nullptr;
  std::size_t left = 0;
  std::size_t passed = 0;
};

// What the stream reads a message into: a std::string of its own (the v1 dynamic buffer form the
// stream takes), handed to the caller as the message, so that a long message (a long session's
// snapshot of hundreds of megabytes) is neither copied out of a buffer nor held twice. Its
// capacity keeps `slack` bytes past what it holds, for a parser that reads past a text's end.
class MessageBuffer {
 public:
  using const_buffers_type = asio::const_buffer;
  using mutable_buffers_type = asio::mutable_buffer;

  // With a sieve that takes the message (asked once its first bytes came: the read began before)
  // the bytes are read into a stretch of room used again and again, and the sieve keeps what it
  // will of them in the text as they come: `size` counts every byte read.
  // What the sieve does without may go unread where the stream takes `pass_over`'s order.
  MessageBuffer(std::string& text, std::size_t slack, MessageSieve* sieve = nullptr, PassOver* pass_over = nullptr)
      : text_(text), slack_(slack), sieve_(sieve), pass_over_(pass_over) {
    text_.clear();
  }
  ~MessageBuffer() {
    stop_passing_over();
    stop_following();
  }
  MessageBuffer(const MessageBuffer&) = delete;
  MessageBuffer& operator=(const MessageBuffer&) = delete;

  std::size_t size() const { return size_; }
  std::size_t max_size() const { return text_.max_size() - slack_; }
  std::size_t capacity() const { return room_ ? size_ + room_ahead() : text_.capacity(); }
  const_buffers_type data() const { return {text_.data(), room_ ? text_.size() : size_}; }
  // Room for the whole frame is made at once, from the length it announces (an address range
  // only: no page of it is used before the bytes come). The text's length runs ahead of what it
  // holds by what was prepared and not yet read, so that each stretch is cleared once however many
  // reads fill it; `finish` cuts it to what it holds. Past kClearAhead only that much is cleared
  // ahead and handed out at once (the socket reads no more than it holds anyway), so that clearing
  // follows the pages given ahead instead of faulting them all in first.
  mutable_buffers_type prepare(std::size_t n) {
    if (n > max_size() - size_) throw std::length_error("message buffer too long");
    if (room_) return {room_.get(), std::min(n, room_ahead())};
    if (text_.capacity() < size_ + n + slack_) {
      pages_.stop();  // the text is about to move
      if (following_) sieve_->moving();
      text_.reserve(size_ + n + slack_);
      // A message this long is read into a block of its own mapping, which goes with it.
      if (text_.capacity() >= vek::sys::kHugePagesFrom) {
        vek::sys::advise_huge_pages(text_.data(), text_.capacity());
        // The frame's pages given from the front on while the socket fills them, rather than one
        // by one as it does, or all of them before it may; never more than kGiveAhead past what
        // came, so that the memory a frame takes follows its bytes, whatever length it announced.
        pages_ = vek::sys::PagesAhead(text_.data() + size_, n, kGiveAhead);
      }
    }
    const std::size_t ready = size_ + std::min(n, kClearAhead);
    if (text_.size() < ready) text_.resize(ready);
    return {text_.data() + size_, std::min(n, text_.size() - size_)};
  }
  void commit(std::size_t n) {
    if (room_) {
      n = std::min(n, kPassRoom);
      if (pass_over_ && pass_over_->passed > 0) {
        pass_over_->passed = 0;
        sieve_->passed_over(n);  // (these bytes went unread)
      } else {
        sieve_->take(std::string_view(room_.get(), n), text_);
      }
      size_ += n;
      order_pass_over();
      return;
    }
    size_ += std::min(n, text_.size() - size_);
    pages_.reached(text_.data() + size_);
    if (following_) {
      sieve_->came(std::string_view(text_.data(), size_), false);
    } else if (sieve_ && size_ > 0) {
      // The message's first bytes came: the sieve says whether it takes them, these first, or
      // follows them as they come.
      if (sieve_->engage()) {
        pages_.stop();
        std::string first(text_, 0, size_);
        text_ = std::string();
        room_ = std::make_unique_for_overwrite<char[]>(kPassRoom);
        sieve_->take(first, text_);
        order_pass_over();
      } else if (sieve_->follow()) {
        following_ = true;
        sieve_->came(std::string_view(text_.data(), size_), false);
      } else {
        sieve_ = nullptr;
      }
    }
  }
  void finish() {
    pages_.stop();
    stop_passing_over();
    if (room_) {
      sieve_->finish(text_);
      size_ = text_.size();
      text_.reserve(size_ + slack_);
    }
    text_.resize(size_);
    const bool followed = std::exchange(following_, false);
    if (followed) sieve_->came(text_, true);
    // A short message keeps no more room than its slack, as it may wait in a queue among
    // thousands of others (the first read of any message prepares a frame's worth).
    if (size_ < kShortMessage && text_.capacity() > size_ + slack_ + kShortRoom) {
      if (followed) sieve_->moving();
      std::string exact;
      exact.reserve(size_ + slack_);
      exact.assign(text_);
      text_.swap(exact);
    }
  }
  void consume(std::size_t n) {
    if (room_) return;  // (a message is read whole: nothing is consumed of it)
    pages_.stop();
    n = std::min(n, size_);
    text_.erase(0, n);
    size_ -= n;
  }

 private:
  static constexpr std::size_t kShortMessage = std::size_t{64} << 10;
  static constexpr std::size_t kShortRoom = 256;
  static constexpr std::size_t kClearAhead = std::size_t{8} << 20;
  static constexpr std::size_t kGiveAhead = std::size_t{32} << 20;

  // What the next read may be handed of the room: a stretch ordered to go unread, up to the whole
  // room; else the part of it that stays in the processor's cache.
  std::size_t room_ahead() const {
    if (pass_over_ && pass_over_->room == room_.get() && pass_over_->left > kSieveRoom)
      return std::min(pass_over_->left, kPassRoom);
    return kSieveRoom;
  }
  void order_pass_over() {
    if (pass_over_) *pass_over_ = {room_.get(), sieve_->unneeded(), 0};
  }
  // (The room goes with the message: no later read into a room at its address passes over.)
  void stop_passing_over() {
    if (pass_over_) *pass_over_ = {};
  }
  void stop_following() {
    if (!following_) return;
    following_ = false;
    sieve_->moving();
    sieve_ = nullptr;
  }

  std::string& text_;
  std::size_t slack_;
  MessageSieve* sieve_;     // until it says it does not take the message (nor follows it)
  bool following_ = false;  // the sieve follows the message read whole, until its end
  PassOver* pass_over_;
  std::unique_ptr<char[]> room_;  // kPassRoom bytes the sieve is handed the bytes in, once it took them
  std::size_t size_ = 0;
  vek::sys::PagesAhead pages_;  // over the text's room, while it is given; stopped before the text moves or goes
};

template <class Buffers, class Handler>
struct PassUp;

// TLS over the TCP socket for wss, the bare socket for ws. `next_layer` is the socket either way,
// so `beast::get_lowest_layer` of the WebSocket reaches it. Every byte the WebSocket reads passes
// its frames' watch on the way up. Once a text message was refused there, the next read waits
// until `let_through` (the owner answers `on_refused` first: the close frame the refusal sends).
class MaybeTlsStream {
 public:
  using executor_type = asio::any_io_executor;

  MaybeTlsStream(const asio::any_io_executor& ex, ssl::context* tls) : socket_(ex), gate_(ex) {
    if (tls) tls_.emplace(ex, *tls);
    gate_.expires_at(asio::steady_timer::time_point::max());
  }

  executor_type get_executor() { return socket_.get_executor(); }
  tcp::socket& next_layer() { return tls_ ? tls_->next_layer() : socket_; }
  bool tls() const { return tls_.has_value(); }
  beast::ssl_stream<tcp::socket>& tls_stream() { return *tls_; }

  FrameWatch& frames() { return frames_; }
  // The order of what the reads into a message's buffer may let go unread.
  PassOver& pass_over() { return pass_over_; }
  // Told (posted, once) when a read waits after a text message was refused.
  void on_refused(std::function<void()> told) { on_refused_ = std::move(told); }
  // The waiting read (and any after it) ends with `ec`.
  void let_through(boost::system::error_code ec) {
    if (let_through_) return;
    let_through_ = ec;
    gate_.expires_at(asio::steady_timer::time_point::min());
  }
  // After a refusal: the close frame written next lets the waiting read through once it went.
  void let_through_after_close_frame() { after_close_frame_ = true; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const Buffers& b) {
          if (frames_.refused()) return wait(std::move(handler));
          const Passing p = passing_over(b);
          low_water(p.unread ? p.bytes : 1);
          if (p.bytes > 0) {
            if (!p.unread) {
              // The rest of a character cut by the last read first, on its own.
              return socket_.async_read_some(
                  p.room, PassUp<asio::mutable_buffer, decltype(handler)>{this, p.room, std::move(handler)});
            }
            // Dropped in the kernel as it reads them, not copied out.
            return socket_.async_receive(p.room, MSG_TRUNC,
                                         PassUp<Buffers, decltype(handler)>{this, b, std::move(handler), true});
          }
          PassUp<Buffers, decltype(handler)> up{this, b, std::move(handler)};
          if (tls_)
            tls_->async_read_some(b, std::move(up));
          else
            socket_.async_read_some(b, std::move(up));
        },
        token, buffers);
  }

  // What a read into `b` lets go unread: as many bytes as the order asks for, of a read into its
  // room, on the plain socket (TLS must decrypt what it passes over), within the payload of the
  // frame in hand (never a header). Where the last read cut a character, its rest is read first
  // (and checked with it): the bytes let go begin and end between characters. None: `bytes` 0.
  struct Passing {
    asio::mutable_buffer room;
    std::size_t bytes = 0;
    bool unread = false;
  };
  template <class Buffers>
  Passing passing_over(const Buffers& b) const {
    if (tls_ || pass_over_.left == 0) return {};
    const auto first = asio::buffer_sequence_begin(b);
    if (first == asio::buffer_sequence_end(b)) return {};
    const asio::mutable_buffer room = *first;
    if (room.data() != pass_over_.room) return {};
    const unsigned cut = frames_.cut_character_wants();
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>({cut > 0 ? cut : pass_over_.left, room.size(), frames_.data_left()}));
    return {asio::mutable_buffer(room.data(), n), n, cut == 0};
  }
  // The socket tells a read when `n` bytes came (1: any), so that what goes unread goes in few
  // reads rather than as it comes.
  void low_water(std::size_t n) {
    if (n == low_water_) return;
    low_water_ = n;
    boost::system::error_code ignored;
    socket_.set_option(asio::socket_base::receive_low_watermark(static_cast<int>(n)), ignored);
  }
  // The least progress through a message (WebSocketClient::stall_timeout): none while `window`
  // is 0.
  void progress_rule(std::chrono::milliseconds window) { progress_window_ = window; }
  // After a read of `n` bytes (`was_in_message`: whether a message was open before it): false
  // where a message open for a whole window brought less than its least progress in it.
  bool progressed(bool was_in_message, std::size_t n) {
    if (progress_window_.count() <= 0) return true;
    const auto now = std::chrono::steady_clock::now();
    if (!was_in_message || !frames_.in_message()) {
      window_from_ = now;
      window_bytes_ = 0;
      return true;
    }
    window_bytes_ += n;
    if (now - window_from_ < progress_window_) return true;
    if (window_bytes_ < WebSocketClient::kLeastMessageProgress) return false;
    window_from_ = now;
    window_bytes_ = 0;
    return true;
  }

  // A read let `n` bytes go unread.
  void passed_over(std::size_t n) {
    frames_.passed(n);
    pass_over_.left -= std::min(n, pass_over_.left);
    pass_over_.passed = n;
  }

  // The bytes a read brought, through the watch: how many of them go up.
  template <class Buffers>
  std::size_t pass_up(const Buffers& buffers, std::size_t n) {
    std::size_t up = 0;
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers) && n > 0; ++it) {
      const asio::mutable_buffer b = *it;
      const std::size_t here = std::min(n, b.size());
      const std::size_t passed = frames_.pass(static_cast<unsigned char*>(b.data()), here);
      up += passed;
      if (passed < here) break;
      n -= here;
    }
    return up;
  }

  // A read after a refusal: held (erased, so that the rare path costs one instantiation) until let through.
  void wait(asio::any_completion_handler<void(boost::system::error_code, std::size_t)> handler) {
    handler.swap(waiting_);  // (swapped: moving one in assigns it wrapped in itself)
    if (on_refused_) asio::post(socket_.get_executor(), std::exchange(on_refused_, nullptr));
    gate_.async_wait([this](boost::system::error_code) {
      auto h = std::move(waiting_);
      if (h) std::move(h)(let_through_, 0);
    });
  }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const Buffers& b) {
          if (after_close_frame_ && starts_close_frame(b)) {
            after_close_frame_ = false;
            asio::any_completion_handler<void(boost::system::error_code, std::size_t)>(std::move(handler))
                .swap(closing_);
            write_some(b, [this](boost::system::error_code ec, std::size_t n) {
              let_through(websocket::error::bad_frame_payload);
              auto h = std::move(closing_);
              std::move(h)(ec, n);
            });
            return;
          }
          write_some(b, std::move(handler));
        },
        token, buffers);
  }

  // The closing handshake's last step, for the layer in use.
  template <class Handler>
  friend void async_teardown(beast::role_type role, MaybeTlsStream& s, Handler&& handler) {
    if (s.tls_)
      beast::async_teardown(role, *s.tls_, std::forward<Handler>(handler));
    else
      websocket::async_teardown(role, s.socket_, std::forward<Handler>(handler));
  }

 private:
  template <class Buffers, class Handler>
  void write_some(const Buffers& b, Handler&& handler) {
    if (tls_)
      tls_->async_write_some(b, std::forward<Handler>(handler));
    else
      socket_.async_write_some(b, std::forward<Handler>(handler));
  }

  template <class Buffers>
  static bool starts_close_frame(const Buffers& b) {
    for (auto it = asio::buffer_sequence_begin(b); it != asio::buffer_sequence_end(b); ++it) {
      const asio::const_buffer piece = *it;
      if (piece.size() > 0) return *static_cast<const unsigned char*>(piece.data()) == 0x88;
    }
    return false;
  }

  tcp::socket socket_;  // the plain socket; unused under TLS, which owns its own
  std::optional<beast::ssl_stream<tcp::socket>> tls_;
  FrameWatch frames_;
  std::chrono::milliseconds progress_window_{0};
  std::chrono::steady_clock::time_point window_from_{};
  std::uint64_t window_bytes_ = 0;
  PassOver pass_over_;
  std::size_t low_water_ = 1;
  asio::steady_timer gate_;  // what a read after a refusal waits on
  std::function<void()> on_refused_;
  boost::system::error_code let_through_;
  bool after_close_frame_ = false;
  asio::any_completion_handler<void(boost::system::error_code, std::size_t)> waiting_;  // the read held
  asio::any_completion_handler<void(boost::system::error_code, std::size_t)> closing_;  // the close frame's write
};

// A read's completion, the bytes passing the frames' watch on their way up; the handler's
// executor, allocator and cancellation are its own (see the associator below).
template <class Buffers, class Handler>
struct PassUp {
  MaybeTlsStream* s;
  Buffers buffers;
  Handler handler;
  bool unread = false;  // the bytes were let go unread (MaybeTlsStream::passing_over)
  void operator()(boost::system::error_code ec, std::size_t n) {
    const bool was_in_message = s->frames().in_message();
    if (unread) {
      s->passed_over(n);
      if (!ec && !s->progressed(was_in_message, n)) ec = trickled();
      return std::move(handler)(ec, n);
    }
    const std::size_t up = s->pass_up(buffers, n);
    if (!ec && up == 0 && s->frames().refused()) return s->wait(std::move(handler));
    if (!ec && !s->progressed(was_in_message, n)) ec = trickled();
    std::move(handler)(ec, up);
  }
  static boost::system::error_code trickled() { return make_error_code(boost::system::errc::timed_out); }
};

}  // namespace
}  // namespace veknative::net

template <template <class, class> class Associator, class Buffers, class Handler, class Default>
struct boost::asio::associator<Associator, veknative::net::PassUp<Buffers, Handler>, Default>
    : Associator<Handler, Default> {
  static typename Associator<Handler, Default>::type get(const veknative::net::PassUp<Buffers, Handler>& h) noexcept {
    return Associator<Handler, Default>::get(h.handler);
  }
  static auto get(const veknative::net::PassUp<Buffers, Handler>& h, const Default& d) noexcept
      -> decltype(Associator<Handler, Default>::get(h.handler, d)) {
    return Associator<Handler, Default>::get(h.handler, d);
  }
};

namespace veknative::net {
namespace {

using Stream = websocket::stream<MaybeTlsStream>;

// Sets SNI (names only, never an address) and the name or address the certificate must carry.
boost::system::error_code prepare_tls(beast::ssl_stream<tcp::socket>& tls, const std::string& host) {
  SSL* native = tls.native_handle();
  boost::system::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) {
    if (SSL_set_tlsext_host_name(native, host.c_str()) != 1 || SSL_set1_host(native, host.c_str()) != 1)
      return {static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()};
  } else {
    X509_VERIFY_PARAM* param = SSL_get0_param(native);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, address.to_string().c_str()) != 1)
      return {static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()};
  }
  return {};
}

class BeastWebSocketClient final : public WebSocketClient, public std::enable_shared_from_this<BeastWebSocketClient> {
 public:
  BeastWebSocketClient(const asio::any_io_executor& ex, std::shared_ptr<ssl::context> tls)
      : ex_(ex), tls_(std::move(tls)), resolver_(ex), ws_(ex, tls_.get()) {
    // The stream takes one control callback: this one notes the peer's close frame, then tells
    // the caller's.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::close) close_seen_ = true;
      if (!user_control_) return;
      Control c = kind == websocket::frame_type::ping   ? Control::Ping
                  : kind == websocket::frame_type::pong ? Control::Pong
                                                        : Control::Close;
      user_control_(c, std::string_view(payload.data(), payload.size()));
    });
  }

  asio::any_io_executor executor() const override { return ex_; }

  void read_message_max(std::size_t bytes) override { ws_.read_message_max(bytes); }
  void write_buffer_bytes(std::size_t bytes) override { ws_.write_buffer_bytes(bytes); }
  void read_slack(std::size_t bytes) override { slack_ = bytes; }
  void control_callback(ControlCallback cb) override { user_control_ = std::move(cb); }
  void stall_timeout(std::chrono::milliseconds limit) override {
    websocket::stream_base::timeout t{websocket::stream_base::none(), websocket::stream_base::none(), false};
    if (limit.count() > 0) t = {limit, limit, true};
    ws_.set_option(t);
    ws_.next_layer().progress_rule(limit);
  }
  // Resolve, TCP, TLS for wss (SNI and the peer's name), then the upgrade with the target's headers.
  void connect(Target t, Done done) override {
    // Started from the executor, so that even an early failure completes outside this call.
    asio::post(ex_, [self = shared_from_this(), t = std::move(t), done = std::move(done)]() mutable {
      self->start_connect(std::make_shared<Target>(std::move(t)), std::move(done));
    });
  }

  void read_through(std::shared_ptr<MessageSieve> sieve, ReadDone done) override {
    sieve_ = std::move(sieve);
    buffer_.emplace(message_, slack_, sieve_.get(), &ws_.next_layer().pass_over());
    ws_.async_read(
        *buffer_, [self = shared_from_this(), done = std::move(done)](beast::error_code ec, std::size_t) mutable {
          if (ec == websocket::error::bad_frame_payload && self->ws_.next_layer().frames().refused()) {
            // A text message that is not UTF-8, refused on its way up: the close frame went, then the
            // connection ends as the stream ends it after a refusal of its own.
            return async_teardown(beast::role_type::client, self->ws_.next_layer(),
                                  Done([self, done = std::move(done)](beast::error_code teardown) {
                                    self->read_done(teardown && teardown != asio::error::eof
                                                        ? teardown
                                                        : beast::error_code(websocket::error::bad_frame_payload),
                                                    done);
                                  }));
          }
          self->read_done(ec, done);
        });
  }

  bool got_text() const override { return got_text_; }

  void write(std::string_view data, bool text, Done done) override {
    if (refusing_) return asio::post(ex_, [done = std::move(done)] { done(asio::error::operation_aborted); });
    ++writing_;
    ws_.text(text);
    ws_.async_write(asio::buffer(data.data(), data.size()),
                    [self = shared_from_this(), done = std::move(done)](beast::error_code ec, std::size_t) {
                      if (--self->writing_ == 0 && self->refusing_) self->send_refusal();
                      done(ec);
                    });
  }

  void close(std::uint16_t code, std::string reason, Done done) override {
    if (refusal_sent_) return asio::post(ex_, [done = std::move(done)] { done(asio::error::operation_aborted); });
    closing_ = true;
    websocket::close_reason cr(static_cast<websocket::close_code>(code),
                               beast::string_view(reason.data(), reason.size()));
    // (Both closes take a `Done`: the close's operations are compiled once.)
    ws_.async_close(cr, Done([self = shared_from_this(), done = std::move(done)](beast::error_code ec) { done(ec); }));
  }

  std::string close_reason() const override { return std::string(ws_.reason().reason.c_str()); }
  std::uint16_t close_code() const override { return static_cast<std::uint16_t>(ws_.reason().code); }
  unsigned upgrade_status() const override { return response_.result_int(); }

  void cancel() override {
    beast::get_lowest_layer(ws_).cancel();
    if (ws_.next_layer().frames().refused()) ws_.next_layer().let_through(asio::error::operation_aborted);
  }

  void close_socket() override {
    if (ws_.next_layer().frames().refused()) ws_.next_layer().let_through(asio::error::operation_aborted);
    resolver_.cancel();
    beast::error_code ignored;
    auto& sock = beast::get_lowest_layer(ws_);
    sock.shutdown(tcp::socket::shutdown_both, ignored);
    sock.close(ignored);
  }

 private:
  void start_connect(std::shared_ptr<Target> t, Done done) {
    ws_.next_layer().on_refused([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->refuse();
    });
    ws_.set_option(websocket::stream_base::decorator([headers = t->headers](websocket::request_type& req) {
      for (const auto& [name, value] : headers) req.set(name, value);
    }));
    if (ws_.next_layer().tls())
      if (auto ec = prepare_tls(ws_.next_layer().tls_stream(), t->host)) return done(ec);
    auto self = shared_from_this();
    resolver_.async_resolve(
        t->host, t->port, [self, t, done](beast::error_code ec, tcp::resolver::results_type results) {
          if (ec) return done(ec);
          asio::async_connect(beast::get_lowest_layer(self->ws_), results,
                              [self, t, done](beast::error_code ec, const tcp::endpoint&) {
                                if (ec) return done(ec);
                                // Frames are small and interactive: no waiting to coalesce them.
                                beast::error_code ignored;
                                beast::get_lowest_layer(self->ws_).set_option(tcp::no_delay(true), ignored);
                                if (!self->ws_.next_layer().tls()) return self->upgrade(t, done);
                                self->ws_.next_layer().tls_stream().async_handshake(
                                    ssl::stream_base::client, [self, t, done](beast::error_code ec) {
                                      if (ec) return done(ec);
                                      self->upgrade(t, done);
                                    });
                              });
        });
  }

  void read_done(beast::error_code ec, const ReadDone& done) {
    // The peer's close frame arrived and was answered, and then the connection was reset or
    // cut before its end: the close completed, with the peer's code and reason.
    if (ec && ec != websocket::error::closed && close_seen_) ec = websocket::error::closed;
    std::string message;
    if (!ec) {
      buffer_->finish();
      const auto text = ws_.next_layer().frames().take_kind();
      got_text_ = text ? *text : ws_.got_text();
    }
    buffer_.reset();  // its page helpers joined before the text moves or goes
    sieve_.reset();
    if (!ec) message = std::move(message_);
    message_ = std::string();
    done(ec, std::move(message));
  }

  // A text message that is not UTF-8 came: the stream's read waits while the close frame that
  // refuses it goes, after the writes under way (none starts meanwhile), as the stream does it.
  void refuse() {
    refusing_ = true;
    if (writing_ == 0) send_refusal();
  }
  void send_refusal() {
    if (refusal_sent_) return;
    refusal_sent_ = true;
    auto& layer = ws_.next_layer();
    if (closing_) return layer.let_through(websocket::error::bad_frame_payload);  // a close frame went already
    layer.let_through_after_close_frame();
    ws_.async_close(websocket::close_code::bad_payload, Done([self = shared_from_this()](beast::error_code) {
                      // (Should the frame not have gone, the read ends all the same.)
                      self->ws_.next_layer().let_through(websocket::error::bad_frame_payload);
                    }));
  }

  void upgrade(const std::shared_ptr<Target>& t, const Done& done) {
    ws_.async_handshake(response_, t->host_header, t->target,
                        [self = shared_from_this(), done](beast::error_code ec) { done(ec); });
  }

  asio::any_io_executor ex_;
  std::shared_ptr<ssl::context> tls_;  // TLS only; outlives the stream
  tcp::resolver resolver_;
  Stream ws_;
  websocket::response_type response_;
  std::string message_;                  // the message being read
  std::optional<MessageBuffer> buffer_;  // over it, while a read runs
  std::shared_ptr<MessageSieve> sieve_;  // the read's, while it runs
  std::size_t slack_ = 0;
  ControlCallback user_control_;
  bool close_seen_ = false;
  bool got_text_ = false;      // of the message last read
  unsigned writing_ = 0;       // writes under way
  bool closing_ = false;       // the caller's close began
  bool refusing_ = false;      // a text message that is not UTF-8 came: no write starts
  bool refusal_sent_ = false;  // the close frame refusing it was asked for
};

}  // namespace

std::shared_ptr<WebSocketClient> WebSocketClient::create(const asio::any_io_executor& ex,
                                                         std::shared_ptr<ssl::context> tls) {
  return std::make_shared<BeastWebSocketClient>(ex, std::move(tls));
}

std::shared_ptr<ssl::context> WebSocketClient::tls_context(const std::string& ca_file) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  if (ca_file.empty())
    ctx->set_default_verify_paths();
  else
    ctx->load_verify_file(ca_file);
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

bool WebSocketClient::is_closed(const boost::system::error_code& ec) { return ec == websocket::error::closed; }

bool WebSocketClient::is_end(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == ssl::error::stream_truncated;
}

bool WebSocketClient::is_eof(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == beast::http::error::end_of_stream;
}

WebSocketClient::Limit WebSocketClient::over_limit(const boost::system::error_code& ec) {
  if (ec == websocket::error::message_too_big) return Limit::Length;
  if (ec == beast::error::timeout) return Limit::Silence;
  if (ec == boost::system::errc::timed_out) return Limit::Trickle;
  return Limit::None;
}

WebSocketClient::ErrorKind WebSocketClient::error_kind(const boost::system::error_code& ec) {
  if (ec == websocket::error::upgrade_declined) return ErrorKind::UpgradeDeclined;
  if (ec == websocket::error::closed) return ErrorKind::Closed;
  if (ec.category() == asio::error::get_ssl_category() || ec.category() == ssl::error::get_stream_category())
    return ErrorKind::Tls;
  if (ec.category() == websocket::make_error_code(websocket::error::closed).category()) return ErrorKind::WebSocket;
  if (ec.category() == beast::http::make_error_code(beast::http::error::end_of_stream).category())
    return ErrorKind::Http;
  return ErrorKind::Io;
}

}  // namespace veknative::net
