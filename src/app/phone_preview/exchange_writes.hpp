// The exchange folder's writes that the preview's tick decides on: carried out on the phone
// preview's lane, in the order the tick asked them, never on the window's thread; what they came
// to comes back as PreviewExchangeWritten (the web targets' write as PreviewWebTargetsWritten).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/context.hpp"
#include "app/phone_preview/state.hpp"
#include "phone_preview/exchange.hpp"

namespace veknative::app::phone_preview_feature {

// The lane of every write in the exchange folder, so that they land in the order asked.
inline constexpr const char* kExchangeLane = "phone preview";
// The lane that reads (and takes) the phone's input batches, apart so input never waits on a write.
inline constexpr const char* kInputLane = "phone preview input";

// The window list to publish in `targets.json`: the windows, or why there are none.
struct TargetsListing {
  std::vector<platform::ScreenWindow> windows;
  std::optional<phone_preview::WindowListUnsupported> unsupported;
};

// What one tick asks of the exchange folder, decided in memory: the phone's new choice for
// `target.json`, the list for `targets.json`, the control grant given or withdrawn and the web
// ticket answered and let expire.
struct ExchangeWrites {
  phone_preview::PreviewState state;  // the lane's own copy, as the tick left it
  std::optional<phone_preview::SelectedTarget> chosen;
  std::optional<TargetsListing> listing;
  bool on = false;                      // the preview is on
  bool control_allowed = false;         // control is allowed at the top of the tick
  bool control_allowed_at_end = false;  // and once the pacing check read the settings again
  std::optional<std::string> launch_token;
  std::uint64_t now_ms = 0;
  phone_preview::WallTime wall{};
  phone_preview::SteadyTime now{};
};

// Puts the tick's writes on the lane, numbered after the ones asked before.
void ask_exchange_writes(PreviewSlice& preview, EffectSink& effects, ExchangeWrites writes);
// Puts the write of `web.json` from the state's web targets on the lane.
void ask_web_targets_write(const phone_preview::PreviewState& state, EffectSink& effects);

// While a phone watches, holds control or keeps the screen off (the tick then comes every 200 ms).
bool phone_busy(const PreviewSlice& preview, phone_preview::WallTime wall);

}  // namespace veknative::app::phone_preview_feature
