// What the client lets whatever answers on the Host's port send it. A Host sends far less; a peer
// that goes past a limit is taken for a program that is not a Host (another one that took the
// port, a broken proxy): the connection ends as the Host misbehaving, and is made again.
#pragma once

#include <chrono>
#include <cstddef>

namespace veknative::protocol {

// The longest reply or socket message read: four times the snapshot of the longest sessions users
// keep (50,000 items of an agent's work are about 240 MB), and well past any other reply.
inline constexpr std::size_t kLargestHostMessage = std::size_t{1} << 30;

// How long the socket may stay silent: past half of it the peer is pinged (a Host answers at
// once, even when it has nothing to say), and a peer silent for the whole of it, in the middle of
// a message or not, is dropped. The upgrade of the socket gets as long.
inline constexpr std::chrono::milliseconds kHostSilenceLimit{30000};

// How long a call may wait for its answer (from its start to the answer's last byte), and a call
// that does work of the Host's own before it answers (a completion, an installation, a fork).
inline constexpr std::chrono::milliseconds kHostAnswerDeadline{30000};
inline constexpr std::chrono::milliseconds kHostLongAnswerDeadline{600000};
// How long a call waits, with nothing else coming from the Host either, before the window says
// the Host is not answering.
inline constexpr std::chrono::milliseconds kHostNotAnswering{3000};

// The limits of one client (the defaults above; tests make them small).
struct HostLimits {
  std::size_t largest_message = kLargestHostMessage;
  std::chrono::milliseconds silence = kHostSilenceLimit;
  std::chrono::milliseconds answer = kHostAnswerDeadline;
  std::chrono::milliseconds long_answer = kHostLongAnswerDeadline;
  std::chrono::milliseconds not_answering = kHostNotAnswering;
};

}  // namespace veknative::protocol
