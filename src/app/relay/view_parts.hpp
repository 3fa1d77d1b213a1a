// What the mobile access panel's two pages share: the small pieces of its look, and the status
// page, whose rows the panel's height estimate reads as well.
#pragma once
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/relay/messages.hpp"
#include "app/relay/update.hpp"
#include "ui/palette.hpp"

namespace veknative::app::relay_panel::parts {

namespace tk = toolkit;

inline constexpr float kInner = 344 - 2 * 16;  // the panel's width inside its padding

tk::Msg M(Message m);
tk::Element gap(float h);
tk::Element words(std::string text, float size, tk::Color c);
tk::BoxStyle box(tk::Color background, tk::Color border, float radius);
// A quiet button's look: the hover fill while hovered or focused, an accent ring while focused.
tk::ButtonStyle quiet_look(const ui::Palette& p, bool focused, bool hovered, float radius, tk::Color text);
tk::Element error_callout(const ui::Palette& p, std::string text);
// The header of both pages: the phone badge and the title, the state pill, "Sign out" (when
// signed in) and close.
tk::Element header(const ui::Palette& p, ui::UiLanguage language, RelayLinkState link, bool close_focused);
// A wrapped text's height at that width: Chinese glyphs of the interface font stand taller than
// its Latin line height.
float text_height(std::string_view text, float size, float width = kInner);

template <class Duration>
std::string countdown(Duration left) {
  auto s = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(left).count());
  return fmt::format("{:02}:{:02}", s / 60, s % 60);
}

// The status page (signed in) and the parts of it the height estimate reads.
std::string_view status_line(RelayLinkState link, ui::UiLanguage language);
// The rows of the relay box, shared by the view and its height estimate.
struct StatusRows {
  std::vector<std::pair<std::string, std::string>> rows;
  std::optional<std::string> last_error;
  std::optional<std::string> note;  // the window's hint
};
StatusRows status_rows(const RelaySlice& s, ui::UiLanguage language);
tk::Element status_page(const RelaySlice& s, ui::UiLanguage language, const ui::Palette& p);
// The LAN section's height, matching the status page's LAN block.
float lan_block_height(const RelaySlice& s, const PairingSnapshot& snap, ui::UiLanguage language);

}  // namespace veknative::app::relay_panel::parts
