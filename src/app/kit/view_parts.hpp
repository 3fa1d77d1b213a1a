// The view kit's building blocks every feature's views draw with: the message and text shorthands,
// the modal and anchored popover layers, the card frames and the small spacing and text pieces.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/message.hpp"
#include "app/core/view_facts.hpp"
#include "app/kit/text.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/icon_kind.hpp"
#include "ui/language.hpp"
#include "ui/metrics.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::ui {
enum class UiTextKey : std::uint16_t;
class MarkdownBlockCache;
enum class InlineLook : std::uint8_t;
}  // namespace veknative::ui

namespace veknative::app {

namespace root {

// A message for a widget handler.
toolkit::Msg M(Message message);
// An element that takes no room and no presses.
toolkit::Element nothing();
// max(min(preferred, limit), floor): the popover offset rule.
float clamp_offset(float preferred, float limit, float floor);

// The messages of the markdown viewer's blocks (links, code blocks opened or copied, selections)
// answered as the main window's own: one message, and every message of an element.
toolkit::Msg markdown_message(toolkit::Msg m);
toolkit::Element map_markdown_messages(toolkit::Element element);
// A full-size area painted `color` whose press sends `on_press`.
toolkit::Element backdrop(toolkit::Color color, Message on_press);
// The base, a backdrop of black at `alpha` sending `backdrop_press`, and the card centred with
// `padding` around it; when `swallow`, the card sits in a mouse area that sends the no-op message.
toolkit::Element modal_layer(toolkit::Element base, float alpha, Message backdrop_press, toolkit::Element card,
                             float padding, bool swallow);
// The base, a transparent backdrop sending `close`, and the popover placed at (left, top).
toolkit::Element anchored_popover_layer(toolkit::Element base, Message close, toolkit::Element popover, float left,
                                        float top);
// The dialog card's frame: surface, border, radius 14, and a soft shadow unless `shadow` is off.
toolkit::BoxStyle dialog_card_style(const ui::Palette& p, bool shadow = true);
// A dialog card `width` wide around `column`, padded 18 by 20.
toolkit::Element dialog_card(const ui::Palette& p, toolkit::Element column, float width, bool shadow = true);
// A vertical gap of `h` px.
toolkit::Element vspace(float h);
// A text over the full width, wrapped at words (else anywhere).
toolkit::Element wrapped_text(std::string text, float size, toolkit::Color color);
// A card of fixed size in the standard frame, optionally swallowing presses.
toolkit::Element framed_card(const ui::Palette& p, toolkit::Element content, float width, std::optional<float> height,
                             bool swallow, float radius = ui::kCardRadius);

}  // namespace root

// A markdown document drawn in a side pane at the interface's font size, its links and code
// actions answered as the main window's own messages. With a cache (kept by the caller, one per
// document) a document drawn again as it was is not parsed again; `key` tells documents apart.
// Inline code and links look as in the transcript unless `inlines` says otherwise.
toolkit::Element pane_markdown(const ViewFacts& app, std::string_view markdown, ui::UiLanguage language,
                               const ui::Palette& p, ui::MarkdownBlockCache* cache = nullptr, std::uint64_t key = 0);
toolkit::Element pane_markdown(const ViewFacts& app, std::string_view markdown, ui::UiLanguage language,
                               const ui::Palette& p, ui::InlineLook inlines);

// A UI text in the interface language, as an owned string.
std::string tx(ui::UiLanguage language, ui::UiTextKey key);
// A label text that ends in a colon followed by a detail: one space between them in English,
// none after the full-width colon of Chinese.
std::string labelled_text(ui::UiLanguage language, ui::UiTextKey label, std::string_view detail);
// A background job's status word from the Host ("running", "exited", ...) in the interface
// language; a word the table does not know as it came.
std::string job_status_text(std::string_view status, ui::UiLanguage language);
// A one-line label: the size and colour given, line height 1.3, no wrapping.
toolkit::Element label_text(std::string content, float size, toolkit::Color colour);

// The bar across the top of the session area, the open session's or a page's own: `content` in a
// row 52 px high with the bar's margins, over a 1 px rule.
toolkit::Element header_bar(const ui::Palette& p, toolkit::Elements content);

// Wraps a piece so that where it was laid out is kept under the name (the transcript's answer
// buttons, the queue's row actions), for the handlers and tests that look for it after layout.
toolkit::Element marked(std::string name, toolkit::Element e);
// Where the piece of that name was laid out; none while it is not built.
std::optional<toolkit::Rect> mark_bounds(const toolkit::LayoutQuery& layout, std::string_view name);
// The name a laid-out id was marked with; none for an id that `marked` did not make.
std::optional<std::string_view> mark_name(std::string_view laid_out_id);

// A 22 px square icon button of a row's actions with its tooltip above; without a message it is
// drawn faint and does nothing.
toolkit::Element item_action_button(const ui::Palette& p, ui::IconKind icon, std::string tooltip,
                                    std::optional<Message> message);

// A tool's name as the interface names its step ("Terminal command" for "bash"), in its language.
std::string tool_display_label(ui::UiLanguage language, std::string_view name);

// "02:59" from the whole seconds left.
std::string pairing_countdown(std::chrono::milliseconds remaining);

}  // namespace veknative::app
