// The composer frame and its round buttons, which the main composer and the guest room's composer
// share: the raised card around the rows, the 30 px icon button (the plus and attach button), the
// send button that turns into stop and the row of attached pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/runtime/msg.hpp"
#include "toolkit/text/text_editor.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/icon_kind.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app {

// A borderless button whose only look is a fill while hovered.
toolkit::ButtonStyleFn hover_fill(toolkit::Color fill, float radius);
// The composer's card around its rows; a file drag over it lights its border.
toolkit::Element view_composer_frame(const ui::Palette& p, bool drop_active, std::vector<toolkit::Element> rows);
// The composer's prompt editor: 14 px text on no background of its own, 44 px high, growing with
// what it holds up to eight lines; a longer text scrolls inside.
inline constexpr float kComposerEditorMinHeight = 44;
inline constexpr float kComposerEditorMaxHeight = 10 + 8 * 14 * 1.3f;
toolkit::Element view_composer_editor(const ui::Palette& p, const toolkit::EditorContent& content, std::string id,
                                      std::string placeholder,
                                      std::function<toolkit::Msg(toolkit::EditorAction)> on_action);
// A 30 px round icon button with a hover fill.
toolkit::Element view_composer_icon_button(const ui::Palette& p, ui::IconKind icon, toolkit::Msg message);
// The plus button (IconKind Plus).
toolkit::Element view_composer_plus_button(const ui::Palette& p, toolkit::Msg message);
// The send button: faint and inert when not `sendable`; the stop button when `stop` is given.
toolkit::Element view_composer_send_button(const ui::Palette& p, bool sendable, std::optional<toolkit::Msg> stop,
                                           toolkit::Msg send);
// The thumbnails of attached images in a wrapping row, each with a remove button; an image
// without a decoded picture shows a placeholder. Without `open` the thumbnails do not react to
// clicks.
using MessageForIndex = std::function<toolkit::Msg(std::uint64_t)>;
toolkit::Element view_attachment_thumbnails(const ui::Palette& p,
                                            const std::vector<std::optional<toolkit::ImageHandle>>& pictures,
                                            std::optional<MessageForIndex> open, MessageForIndex remove);

}  // namespace veknative::app
