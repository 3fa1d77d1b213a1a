// The strip of prompts queued for the agent's next turn, above the run status in the transcript's
// bottom bar: one row per prompt (drag handle, position, preview, attachments, edit / send now /
// delete), a header that folds the list to its first prompt (its chevron points down while the
// list is open, right while it is folded), the in-place editor of one prompt and
// the drop indicator of a reorder by drag.
#include <fmt/format.h>

#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/core/shared_helpers.hpp"
#include "app/kit/form.hpp"
#include "app/composer/views.hpp"
#include "base/text.hpp"
#include "model/text_estimate.hpp"
#include "model/tool_text.hpp"
#include "toolkit/text/text_editor.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;

namespace {

using tk::Align;
using tk::Length;
using ui::IconKind;
using ui::UiTextKey;
namespace text_key = ui::text_key;

std::string tr(ui::UiLanguage language, UiTextKey key) { return std::string(ui::ui_text(language, key)); }

tk::Element label(std::string text, float size, tk::Color color, bool mono = false) {
  auto t = tk::text(std::move(text)).size(size).line_height(1.3f).color(color).wrapping(tk::Wrapping::None);
  if (mono) t.font(tk::Font::mono());
  return t;
}

tk::BoxStyle row_style(const ui::Palette& p, bool dragged) {
  tk::BoxStyle s;
  s.background = dragged ? p.surface.with_alpha(0.5f) : p.surface;
  s.border =
      tk::Border::rounded(ui::kControlRadius).with(dragged ? p.accent.with_alpha(ui::kStrongBorderAlpha) : p.border, 1);
  return s;
}

std::string meta_line(ui::UiLanguage language, const vek::wire::InboxItem& item) {
  std::vector<std::string> parts;
  if (item.image_count > 0) {
    std::string t = tr(language, text_key::CountImages);
    t.replace(t.find("{count}"), 7, std::to_string(item.image_count));
    parts.push_back(std::move(t));
  }
  if (!item.files.empty()) {
    std::string names;
    for (std::size_t i = 0; i < item.files.size(); ++i) names += (i ? ", " : "") + item.files[i];
    parts.push_back(model::truncate_chars(names, 28));
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " · " : "") + parts[i];
  return out;
}

}  // namespace

std::string queued_preview(ui::UiLanguage language, std::string_view text) {
  std::string t(base::trim_unicode(text));
  if (t.empty()) return tr(language, text_key::AttachmentMessage);
  for (char& c : t)
    if (c == '\n') c = ' ';
  return model::ellipsize_to_width(model::truncate_chars(t, 96), 480, 11);
}

tk::Element view_queue_editor(const ComposerView& app, const std::vector<vek::wire::InboxItem>& items) {
  const ui::UiLanguage language = app.ui_language;
  const ui::Palette& p = ui::palette_for(app.appearance);
  const std::size_t n = items.size();
  const auto& drag = app.composer.queue_drag_item;
  const bool dragging = drag.has_value();
  const auto& editor = app.composer.queue_editor;
  const bool show_all = app.composer.queue_panel_expanded || dragging || editor.has_value();
  const bool running = open_session_busy(app.session_model);

  // Where a dragged prompt would land: its index in the list, and the drop target.
  std::optional<std::size_t> origin;
  if (drag)
    for (std::size_t j = 0; j < n; ++j)
      if (items[j].id == drag->item_id) origin = j;
  std::optional<std::uint64_t> target;
  if (drag) target = drag->over;

  tk::Flex list = tk::column().width(Length::fill()).spacing(4);
  const std::size_t shown = show_all ? n : std::min<std::size_t>(n, 1);
  for (std::size_t j = 0; j < shown; ++j) {
    const auto& item = items[j];
    const bool disabled =
        dragging || (app.composer.queue_update_in_flight && *app.composer.queue_update_in_flight == item.id);
    const bool dragged = dragging && drag->item_id == item.id;
    const float alpha = dragged ? 0.35f : 1.f;
    auto unless_disabled = [&](Message m) -> std::optional<Message> {
      if (disabled) return std::nullopt;
      return m;
    };

    tk::Element body;
    if (editor && editor->item_id == item.id) {
      const ui::Palette pal = p;
      tk::Element edit = tk::text_editor(editor->editor)
                             .id("queue-editor")
                             .placeholder(tr(language, text_key::QueuedMessage))
                             .size(14)
                             .padding(tk::Padding(6))
                             .width(Length::fill())
                             .height(Length::fixed(72))
                             .on_action([](tk::EditorAction a) { return root::M(msg::QueueEditorEdit(std::move(a))); })
                             .style([pal](const tk::Theme&, tk::InputStatus) {
                               tk::InputStyle s;
                               s.background = pal.sunken;
                               s.border = tk::Border::rounded(10).with(pal.border, 1);
                               s.placeholder = pal.faint;
                               s.value = pal.text;
                               s.selection = pal.accent.with_alpha(ui::kEditorSelectionAlpha);
                               return s;
                             });
      tk::Element buttons =
          tk::row(
              {tk::horizontal_space(),
               tk::row(
                   {form::form_button(p, tr(language, text_key::Cancel), unless_disabled(msg::QueueEditClose()), false),
                    form::form_button(p, tr(language, text_key::Save), unless_disabled(msg::QueueEditSave()), true)})
                   .spacing(6)
                   .align_items(Align::Centre)})
              .width(Length::fill());
      body = tk::container(tk::column({edit, buttons}).spacing(6).width(Length::fill()))
                 .width(Length::fill())
                 .padding(6)
                 .style(row_style(p, dragged));
    } else {
      tk::MouseArea handle =
          tk::mouse_area(tk::container(ui::icon(IconKind::Grip, 12, p.faint.with_alpha(0.9f * alpha)))
                             .height(Length::fixed(14))
                             .padding(tk::Padding(0, 2))
                             .align_y(Align::Centre));
      handle.cursor(dragged ? tk::CursorShape::Grabbing : tk::CursorShape::Grab);
      if (!disabled) handle.on_press(root::M(msg::QueueDragStart(item.id)));
      tk::Flex row = tk::row().spacing(6).align_items(Align::Centre).width(Length::fill());
      row.push(handle);
      if (n >= 2) row.push(label(std::to_string(j + 1), 9, p.faint.with_alpha(alpha), true));
      row.push(tk::container(label(queued_preview(language, item.text), 11, p.muted.with_alpha(alpha)))
                   .width(Length::fill())
                   .clip());
      if (std::string meta = meta_line(language, item); !meta.empty())
        row.push(label(std::move(meta), 9, p.faint.with_alpha(alpha)));
      std::optional<Message> steer;
      if (running && !disabled) steer = msg::QueueItemSteer(item.id);
      row.push(tk::row({marked("queue-edit:" + item.id,
                               item_action_button(p, IconKind::Pencil, tr(language, text_key::EditQueuedMessage),
                                                  unless_disabled(msg::QueueEditOpen(item.id)))),
                        marked("queue-send:" + item.id,
                               item_action_button(p, IconKind::ArrowUp, tr(language, text_key::SendMessageNowAnd),
                                                  std::move(steer))),
                        marked("queue-delete:" + item.id,
                               item_action_button(p, IconKind::Trash, tr(language, text_key::DeleteQueuedMessage),
                                                  unless_disabled(msg::QueueItemRemove(item.id))))})
                   .spacing(1)
                   .align_items(Align::Centre));
      body = tk::container(row)
                 .width(Length::fill())
                 .height(Length::fixed(28))
                 .padding(tk::Padding(0, 6))
                 .align_y(Align::Centre)
                 .style(row_style(p, dragged));
    }

    // The drop indicator: below the target when moving down, above it when moving up.
    const bool is_target = origin && target && *target == j && j != *origin;
    tk::BoxStyle bar_style;
    bar_style.background = is_target ? p.accent : tk::Color{0, 0, 0, 0};
    tk::Element bar = tk::container(tk::space(Length::fill(), Length::fixed(2))).width(Length::fill()).style(bar_style);
    tk::Flex cell = tk::column().spacing(0).width(Length::fill());
    if (is_target && j > *origin) {
      cell.push(body);
      cell.push(bar);
    } else {
      cell.push(bar);
      cell.push(body);
    }
    list.push(tk::mouse_area(cell).on_enter(root::M(msg::QueueDragOver(j))).on_release(root::M(msg::QueueDragDrop())));
  }
  if (dragging) {
    tk::BoxStyle end_style;
    end_style.background = target && *target == n && n > 0 ? p.accent : tk::Color{0, 0, 0, 0};
    tk::Element end =
        tk::column({tk::container(tk::space(Length::fill(), Length::fixed(2))).width(Length::fill()).style(end_style),
                    tk::space(Length::fill(), Length::fixed(6))})
            .width(Length::fill());
    list.push(tk::mouse_area(end).on_enter(root::M(msg::QueueDragOver(n))));
  }

  tk::Flex content = tk::column().width(Length::fill()).spacing(4);
  if (n >= 2) {
    std::string count = tr(language, text_key::RowsQueued);
    count.replace(count.find("{rows}"), 6, std::to_string(n));
    tk::Flex head = tk::row({ui::icon(IconKind::Clock, 13, p.faint), label(std::move(count), 11, p.muted),
                             ui::icon(show_all ? IconKind::ChevronDown : IconKind::ChevronRight, 12, p.faint),
                             tk::horizontal_space()})
                        .spacing(7)
                        .align_items(Align::Centre)
                        .width(Length::fill());
    // A session the Host no longer has sends nothing more: its queue waits for nothing.
    const auto& m = app.session_model;
    if (!m.session_not_on_host || m.session_not_on_host != m.selected_session_id)
      head.push(label(tr(language, text_key::WaitingSend), 9, p.faint));
    const ui::Palette pal = p;
    tk::Button toggle = tk::button(head);
    toggle.width(Length::fill())
        .height(Length::fixed(22))
        .padding(tk::Padding(0, 4, 0, 0))
        .style([pal](const tk::Theme&, tk::ButtonStatus s) {
          tk::ButtonStyle st;
          if (s == tk::ButtonStatus::Hovered || s == tk::ButtonStatus::Pressed)
            st.background = pal.text.with_alpha(0.05f);
          st.text_color = pal.text;
          st.border = tk::Border::rounded(6);
          return st;
        });
    if (!dragging) toggle.on_press(root::M(msg::QueuePanelExpandToggle()));
    content.push(marked("queue-toggle", toggle));
  }
  if (shown > 3)
    content.push(tk::scrollable(list).height(Length::fixed(117)).bar_width(10).scroller_width(10));
  else
    content.push(list);

  tk::BoxStyle panel;
  panel.background = p.background;
  panel.border = tk::Border::rounded(ui::kCardRadius).with(p.border, 1);
  panel.shadow = {tk::Color{0, 0, 0, 0.3f}, {0, 4}, 14};
  return tk::mouse_area(tk::container(content).width(Length::fill()).padding(tk::Padding(9, 12)).style(panel))
      .on_release(root::M(msg::QueueDragDrop()));
}

}  // namespace veknative::app
