// Message kinds of the transcript: paging, scrolling, hover, item actions and rewinds: the kinds as
// constants (`kind::TranscriptLoadOlder`), their payload types and the `msg::` factories, expanded
// from messages.def beside it. Include it to name or send one of these kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/payload_names.hpp"
#include "app/core/window_messages.hpp"
#include "app/core/notice.hpp"

namespace veknative::app {

// The widget id of the transcript's scrollable: the scroll, snap and key tasks aim at it.
inline constexpr const char* kTranscriptScrollId = "transcript_view";

// The notice an item of the transcript shows for a while (an exported reply's file), by the item's
// key, for `countdown` ticks.
struct ItemNotice {
  NoticeText text;  // worded when drawn
  std::optional<std::string> detail;
  std::string item_key;
  std::uint8_t countdown = 0;
  friend bool operator==(const ItemNotice&, const ItemNotice&) = default;
};

}  // namespace veknative::app

namespace veknative::app {
// The payload types of this folder's kinds, by name: a file that builds or reads one includes
// their definitions, app/transcript/payloads.hpp, so that a change there rebuilds only those files.
struct TranscriptContext;
struct TranscriptFollow;
struct CardAnswer;
struct TranscriptEnd;
struct GroupExpand;
struct ReasoningToggle;
}  // namespace veknative::app
namespace vek::wire {
class SharedText;
}  // namespace vek::wire

#define VEK_FEATURE_MESSAGES "app/registry/kinds/transcript.def"
#include "app/core/feature_messages.inc"
