// The composer's pieces of the session view: the composer with its attachments and the dock around
// it (goal strip, to-dos card, notice, cast offer). Each piece is a pure function of the view
// input (or of the values it is given); the small "plan" records say what a piece shows, so that
// tests can check the choices without reading pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/composer/records.hpp"
#include "vek/wire/records/session_items.hpp"
#include "app/composer/view_input.hpp"
#include "app/core/view_queries.hpp"
#include "app/kit/composer_parts.hpp"
#include "app/kit/view_parts.hpp"
#include "toolkit/core.hpp"
#include "toolkit/runtime/msg.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/icon_kind.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

// ---- composer ----

enum class SendState { Disabled, Send, Stop };
struct ComposerPlan {
  bool running = false;
  bool has_content = false;
  SendState send = SendState::Disabled;
  bool drop_active = false;  // a file drag is over the composer
  bool show_attachments = false;
  bool show_files = false;
  std::string placeholder;
  std::string permission_label;
  std::string model_label;
  std::string effort_label;
};
ComposerPlan composer_plan(const ComposerView& app);
// The catalogue's display name of a model id (first match across providers), else the id.
std::string model_display_name(const ComposerView& app, const std::string& model_id);
// "{} KiB" with the size rounded up to whole KiB.
std::string file_size_kib(std::uint64_t bytes);

toolkit::Element view_composer(const ComposerView& app, const ui::Palette& p);
toolkit::Element composer_chip_button(const ui::Palette& p, std::optional<ui::IconKind> icon, std::string label,
                                      toolkit::Msg message);

// The thumbnails of the composer's attached images (`view_attachment_thumbnails`).
toolkit::Element view_attachments_row(const ui::Palette& p, const std::vector<ComposerImage>& images,
                                      std::optional<MessageForIndex> open, MessageForIndex remove);

// The plus menu's entry row and section caption.
toolkit::Element view_plus_menu_item(const ui::Palette& p, ui::IconKind kind, std::string label, std::string token,
                                     std::string hint, toolkit::Msg message);
toolkit::Element view_plus_menu_section(const ui::Palette& p, std::string caption);

// The 2 px bar between two rows of the queue editor; transparent where no drop applies.
toolkit::Element queue_drop_marker(toolkit::Color colour);

// ---- composer dock ----

struct GoalStripPlan {
  std::optional<std::uint8_t> pause_resume;  // 0 pause, 1 resume, none: no button
  bool auto_chip = false;
  float objective_width = 120;
  std::string objective;  // cut to the width
};
struct TodosPlan {
  std::uint64_t completed = 0, in_progress = 0, pending = 0;
  std::optional<std::size_t> current;                           // index into the list of the item worked on now
  std::optional<std::pair<std::size_t, std::size_t>> position;  // (i, n) when n > 1
  bool scrolls = false;  // seven or more items, expanded into a 172 px scrollable
};
struct DockPlan {
  bool goal = false, todos = false, notice = false, cast_offer = false;
};
DockPlan dock_plan(const ComposerView& app);
GoalStripPlan goal_strip_plan(const ComposerView& app);
TodosPlan todos_plan(const ComposerView& app);

toolkit::Element view_goal_strip(const ComposerView& app);
// The window's status line and the notices alone, for screens without the composer's dock.
toolkit::Element view_dock_notices(const ComposerView& app);
// The same notices as a layer over the transcript, standing on its foot just above the composer:
// they come and go without taking height from the transcript or moving the composer. An empty
// element without notices (the layer stays, so that what is under it keeps its state).
toolkit::Element view_dock_notices_over(const ComposerView& app);
toolkit::Element view_goal_action_button(const ui::Palette& p, ui::IconKind kind, std::string label,
                                         toolkit::Msg message);
toolkit::Element view_cast_offer_bar(ui::UiLanguage language, const ui::Palette& p, const CastOfferView& offer);

// The strip of the open session's queued prompts (never called with an empty list), which the
// transcript's bottom bar places.
toolkit::Element view_queue_editor(const ComposerView& app, const std::vector<vek::wire::InboxItem>& items);
// One line of a queued prompt: trimmed, line feeds as spaces, cut to 96 characters and 480 px.
std::string queued_preview(ui::UiLanguage language, std::string_view text);

}  // namespace veknative::app
