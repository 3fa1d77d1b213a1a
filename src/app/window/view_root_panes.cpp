// The side panes of the base row: the splitter strip that every pane carries on its left edge, the
// file preview and files pane slots (drawn by the files feature; the plan document pane and the
// trajectory record panel have files of their own), and the pictures' decoded form they draw.
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>

#include <fmt/format.h>

#include "app/core/ui_prefs.hpp"
#include "app/kit/input.hpp"
#include "app/window/state.hpp"
#include "app/kit/decoded_picture.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root_parts.hpp"
#include "base/utf8.hpp"
#include "model/file_kind.hpp"
#include "model/session_model.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/pictures.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "toolkit/text/text_editor.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/window.hpp"
#include "vek/wire/projection.hpp"

namespace veknative::app {

namespace tk = toolkit;
using root::M;
using root::T;
using tk::Align;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

std::optional<tk::ImageHandle> decoded_picture(const ViewCache& kept, const Picture& picture) {
  if (!picture.bytes || picture.bytes->empty()) return std::nullopt;
  struct Slot {
    std::weak_ptr<const std::vector<std::uint8_t>> bytes;
    tk::ImageHandle image;
  };
  auto& cache = kept.get<std::map<const void*, Slot>>();
  std::erase_if(cache, [](const auto& kv) { return kv.second.bytes.expired(); });
  auto& slot = cache[picture.bytes.get()];
  if (slot.bytes.lock() != picture.bytes) slot = {picture.bytes, tk::ImageHandle::from_bytes(*picture.bytes)};
  if (!slot.image.valid()) return std::nullopt;
  return slot.image;
}

tk::Element side_pane_with_splitter(const RootViewInput& app, tk::Element pane) {
  const auto& p = ui::palette_for(app.appearance == 1);
  const tk::Color line = app.window.right_panel_drag       ? p.accent
                         : app.window.right_splitter_hover ? p.accent.with_alpha(ui::kSplitterAlpha)
                                                           : p.border.with_alpha(ui::kSplitterAlpha);
  tk::Element strip =
      tk::container(tk::vertical_rule(1, line)).width(Length::fixed(7)).height(Length::fill()).align_x(Align::Start);
  tk::Element area = tk::mouse_area(strip)
                         .on_press(M(msg::RightSplitterPress()))
                         .on_release(M(msg::PointerReleasedAfterDrag()))
                         .on_enter(M(msg::RightSplitterHover(true)))
                         .on_exit(M(msg::RightSplitterHover(false)))
                         .cursor(tk::CursorShape::ResizeHorizontal);
  tk::Element holder =
      tk::container(area).width(Length::fill()).height(Length::fill()).align_x(Align::Start).align_y(Align::Start);
  return tk::stack({std::move(pane), holder}).width(Length::fixed(app.prefs.preview_pane_width)).height(Length::fill());
}

// ---- the features' views in their places ----

std::optional<tk::Element> first_placed_view(const RootViewInput& app, ViewPlace place) {
  for (const PlacedView& view : placed_views(place))
    if (auto drawn = view.view(app.root, app)) return drawn;
  return std::nullopt;
}

PopoverContent popover_content(const RootViewInput& app, int member) {
  const PlacedView* view = placed_view(ViewPlace::Popover, member);
  if (!view) return {root::nothing(), 0};
  const float height = view->height(app.root, app);
  return {view->view(app.root, app).value_or(root::nothing()), height};
}

}  // namespace veknative::app
