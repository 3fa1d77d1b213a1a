// The Host's remote-mux socket as a Host (or whatever answers in its place) can fill it: the input
// split at NUL bytes into text messages, routed over a run's streams (the standing ones, a followed
// session, a watch, a terminal, the jobs and a followed job) into Host events. The first byte picks
// how the run reads a frame: whole, giving the text up, or holding the session's history up to a
// mark. Whatever the bytes, the routing never crashes, and a frame that reads giving its text up
// reads as it does whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/mux.hpp"
#include "vek/wire/frame_records.hpp"

namespace protocol = veknative::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t road = data[0] % 3;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto [tx, rx] = protocol::make_channel<protocol::HostEvent>();
  protocol::StreamState state;
  std::size_t sent = 0;
  state.send_frame = [&](const nlohmann::json&) { ++sent; };
  protocol::open_standing_streams(state, false);
  std::optional<std::string> followed = "s1";
  protocol::follow_session_stream(state, "s1");
  state.registry["watch-1"] = protocol::StreamKind{protocol::StreamKindTag::Watch};
  state.watch = "watch-1";
  state.registry["terminal-1"] = protocol::StreamKind{protocol::StreamKindTag::Terminal};
  state.terminal = protocol::TerminalAttachment{"terminal-1", "t1"};
  state.registry["jobs-1"] = protocol::StreamKind{protocol::StreamKindTag::Jobs};
  state.registry["job-1"] = protocol::StreamKind{protocol::StreamKindTag::JobFollow};
  if (road == 2) state.held_end = [](const std::string&) { return protocol::HeldEnd{3, 1000, "message"}; };

  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = std::min(text.find('\0', at), text.size());
    std::string frame(text.substr(at, end - at));
    at = end + 1;
    if (road == 1) {
      // The text given up reads as the whole text does, where it reads at all.
      std::string copy = frame;
      bool gone = false;
      auto given = vek::wire::decode_frame_giving_up_text(copy, "value", gone);
      auto whole = vek::wire::decode_frame_with_records(std::string_view(frame), "value");
      if (given && (!whole || !vek::wire::identical(*given, *whole))) std::abort();
      if (!given && !gone && whole) std::abort();
      protocol::handle_mux_frame(std::move(frame), state, followed, tx);
    } else {
      protocol::handle_mux_frame(frame, state, followed, tx);
    }
    while (rx.try_recv()) {
    }
  }
  return 0;
}
