// The answer to a completion the App asked of the Host's model, as the feature that asked for it
// takes it.
#pragma once

#include <string>
#include <string_view>

namespace veknative::app {

// The purpose its request was sent for (effect::Completion), the model's text or the failure's
// words. It goes to the feature that registered for the purpose (VEK_HOST_ANSWER in its
// host_events.def), or for a family of purposes ("name:…") when the registered purpose ends in a
// colon; an answer nobody registered for is logged and dropped.
struct CompletionAnswer {
  std::string purpose;
  std::string text;
  bool failed = false;
  // The failure says that the Host does not know the completion call (an older or another Host):
  // its words name a method, which the feature logs and words for the user.
  bool unknown_method = false;
};
// The purpose of the answer that carries no request id: a completion asked by a bare Host
// command rather than by effect::Completion.
inline constexpr std::string_view kOneOffPurpose = "one-off";

}  // namespace veknative::app
