// What became of a request to the Host that did not succeed, as the window words it: only a
// refusal is the Host's own answer; the others say how far the request got.
#pragma once

#include <cstdint>
#include <string_view>

namespace veknative::protocol {

enum class RpcFailure : std::uint8_t {
  Refused,      // the Host answered and refused it (its code and message say why)
  Unreachable,  // the Host could not be reached: nothing was sent
  AnswerLost,   // the request went out and its answer was lost (a reset, an early close, a lost
                // connection): the Host may have done it
  TimedOut,     // the request went out and no answer came before its deadline: the same
};

// "refused", "unreachable", "answer-lost", "timed-out" (logs and event texts).
constexpr std::string_view rpc_failure_name(RpcFailure failure) {
  switch (failure) {
    case RpcFailure::Refused: return "refused";
    case RpcFailure::Unreachable: return "unreachable";
    case RpcFailure::AnswerLost: return "answer-lost";
    case RpcFailure::TimedOut: return "timed-out";
  }
  return "refused";
}

}  // namespace veknative::protocol
