// The composer card: drop zone, image thumbnails, file chips, the prompt editor and the bottom row
// with the plus button, the permission, model and thinking-level chips and the send/stop button.
// Also the plus menu's rows and the queue editor's drop marker, which share its looks.
#include <fmt/format.h>

#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/composer/view_input.hpp"
#include "app/core/view_queries.hpp"
#include "model/session_model.hpp"
#include "app/pickers/messages.hpp"
#include "app/kit/efforts.hpp"
#include "app/kit/popover.hpp"
#include "app/composer/views.hpp"
#include "toolkit/text/text_editor.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace {

tk::Element centred(tk::Element child) {
  return tk::container(std::move(child)).center().width(Length::fill()).height(Length::fill());
}

bool session_open(const ComposerView& app) { return app.session_model.selected_session_id.has_value(); }

}  // namespace

std::string model_display_name(const ComposerView& app, const std::string& model_id) {
  if (const auto& catalog = app.session_model.model_catalog) {
    for (const auto& group : catalog->groups)
      for (const auto& model : group.models)
        if (model.id == model_id) return model.name.empty() ? model_id : model.name;
  }
  return model_id;
}

std::string file_size_kib(std::uint64_t bytes) { return fmt::format("{} KiB", (bytes + 1023) / 1024); }

ComposerPlan composer_plan(const ComposerView& app) {
  ComposerPlan plan;
  const ui::UiLanguage language = app.ui_language;
  const auto& m = app.session_model;
  const std::optional<NewSessionChoices> draft = new_session_choices(app.root);
  if (m.open_session) {
    plan.running =
        m.open_session->turn_running || (m.open_session->active_attempt && m.open_session->active_attempt->streaming);
  }
  plan.has_content = composer_has_content(app);
  const bool connected = m.connection == model::Connection::Connected;
  bool sendable = false;
  if (!draft)
    sendable = connected && session_open(app);
  else
    sendable = connected && !draft->creating && (session_open(app) || draft->has_folder);
  const bool stop = !draft && session_open(app) && plan.running && !plan.has_content;
  plan.send = !sendable ? SendState::Disabled : stop ? SendState::Stop : SendState::Send;

  plan.drop_active = app.composer.drag_active && app.composer.pointer_over_drop;
  plan.show_attachments = !app.composer.composer_images.empty();
  plan.show_files = !app.composer.composer_files.empty();
  plan.placeholder = tx(language, plan.drop_active ? text_key::DropImagesOrFiles
                                  : draft          ? text_key::DescribeWhatYouWant
                                                   : text_key::MessageOrCreateTask);

  std::optional<std::string> preset;
  if (draft) {
    preset = draft->permission;
    if (!preset && m.permission_catalog) preset = m.permission_catalog->default_preset;
  } else if (m.selected_session_id) {
    preset = model::read_permission_preset(m, *m.selected_session_id);
  }
  plan.permission_label =
      preset ? views::permission_label(language, *preset) : tx(language, text_key::DefaultPermissions);

  std::optional<std::string> model_id;
  if (draft && draft->model)
    model_id = draft->model;
  else if (!draft && m.selected_session_id) {
    // A selection without a model id names no model: the catalogue's default is shown instead.
    if (auto selection = model::read_model_selection(m, *m.selected_session_id); selection && !selection->model.empty())
      model_id = selection->model;
  }
  if (!model_id && m.model_catalog && !m.model_catalog->default_.model.empty())
    model_id = m.model_catalog->default_.model;
  plan.model_label = model_id ? model_display_name(app, *model_id) : tx(language, text_key::SelectModel);
  plan.effort_label = views::effort_label(views::PickersView(app.root)).label;
  return plan;
}

// ---- pieces ----

tk::Element composer_chip_button(const ui::Palette& p, std::optional<ui::IconKind> icon, std::string label,
                                 tk::Msg message) {
  tk::Flex row = tk::row().spacing(4).align_items(tk::Align::Centre);
  if (icon) row.push(ui::icon(*icon, 12, p.teal));
  row.push(
      tk::container(label_text(std::move(label), 11.5f, p.muted)).height(Length::fixed(22)).align_y(tk::Align::Centre));
  row.push(ui::icon(ui::IconKind::ChevronDown, 10, p.faint));
  return tk::button(row).padding(tk::Padding(4, 8)).style(hover_fill(p.hover, 6)).on_press(std::move(message));
}

tk::Element view_attachments_row(const ui::Palette& p, const std::vector<ComposerImage>& images,
                                 std::optional<MessageForIndex> open, MessageForIndex remove) {
  std::vector<std::optional<tk::ImageHandle>> pictures;
  pictures.reserve(images.size());
  for (const auto& image : images) pictures.push_back(image.preview);
  return view_attachment_thumbnails(p, pictures, std::move(open), std::move(remove));
}

namespace {

tk::Element drop_zone(ui::UiLanguage language, const ui::Palette& p, bool markdown) {
  tk::Element content =
      tk::row(
          {ui::icon(ui::IconKind::Download, 15, p.accent),
           label_text(tx(language, markdown ? text_key::ReleaseAttachMarkdownDocument : text_key::ReleaseAttachFile),
                      12, p.text),
           tk::horizontal_space(), label_text(tx(language, text_key::OrClickChooseFiles), 10.5f, p.faint)})
          .spacing(8)
          .padding(tk::Padding(8, 10))
          .align_items(tk::Align::Centre)
          .width(Length::fill());
  tk::BoxStyle style;
  style.background = p.accent.with_alpha(ui::kSoftFillAlpha);
  style.border = tk::Border::rounded(10).with(p.accent.with_alpha(0.55f), 1);
  return tk::mouse_area(tk::container(content).width(Length::fill()).style(style))
      .on_press(tk::Msg(msg::AttachFilesPick()))
      .cursor(tk::CursorShape::Pointer);
}

tk::Element file_chips(const ui::Palette& p, const std::vector<ComposerFile>& files) {
  tk::WrapRow chips = tk::wrap_row().spacing(6).line_spacing(6).width(Length::fill());
  for (std::size_t i = 0; i < files.size(); ++i) {
    tk::Element remove = tk::button(centred(ui::icon(ui::IconKind::Close, 9, p.faint)))
                             .width(Length::fixed(16))
                             .height(Length::fixed(16))
                             .padding(0)
                             .style(hover_fill(p.hover, 6))
                             .on_press(tk::Msg(msg::ComposerFileRemove(i)));
    tk::BoxStyle style;
    style.background = p.hover;
    style.border = tk::Border::rounded(8);
    chips.push(tk::container(tk::row({ui::icon(ui::IconKind::File, 12, p.teal),
                                      label_text(ui::truncate_chars(files[i].name, 28), 11, p.muted),
                                      label_text(file_size_kib(files[i].size()), 9.5f, p.faint), remove})
                                 .spacing(6)
                                 .align_items(tk::Align::Centre))
                   .padding(tk::Padding(4, 6, 4, 7))
                   .style(style));
  }
  return chips;
}

}  // namespace

tk::Element view_composer(const ComposerView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  const ComposerPlan plan = composer_plan(app);
  std::vector<tk::Element> rows;
  if (plan.drop_active) rows.push_back(drop_zone(language, p, app.composer.file_drag_markdown));
  if (plan.show_attachments) {
    rows.push_back(view_attachments_row(p, app.composer.composer_images, MessageForIndex([](std::uint64_t i) {
                                          return tk::Msg(msg::ComposerFileView(i));
                                        }),
                                        [](std::uint64_t i) { return tk::Msg(msg::ComposerImageRemove(i)); }));
  }
  if (plan.show_files) rows.push_back(file_chips(p, app.composer.composer_files));

  rows.push_back(view_composer_editor(p, app.composer.composer_editor, kComposerEditorId, plan.placeholder,
                                      [](tk::EditorAction a) { return tk::Msg(msg::ComposerEdit(std::move(a))); }));

  std::optional<tk::Msg> stop;
  if (plan.send == SendState::Stop) stop = tk::Msg(msg::TurnStop());
  tk::Element bottom =
      tk::row({view_composer_plus_button(p, tk::Msg(msg::PlusMenuToggle())),
               tk::measured(kPresetsAnchorId, composer_chip_button(p, ui::IconKind::Shield, plan.permission_label,
                                                                   tk::Msg(msg::PermissionPickerToggle()))),
               tk::horizontal_space(),
               composer_chip_button(p, ui::IconKind::Sparkle, plan.model_label, tk::Msg(msg::ModelPickerOpen())),
               composer_chip_button(p, std::nullopt, plan.effort_label, tk::Msg(msg::ReasoningPickerToggle())),
               view_composer_send_button(p, plan.send != SendState::Disabled, std::move(stop),
                                         tk::Msg(msg::ComposerSend()))})
          .spacing(6)
          .align_items(tk::Align::Centre)
          .width(Length::fill());
  rows.push_back(bottom);
  return tk::measured(kComposerFrameId, view_composer_frame(p, plan.drop_active, std::move(rows)));
}

// ---- plus menu rows and the queue drop marker ----

tk::Element view_plus_menu_item(const ui::Palette& p, ui::IconKind kind, std::string label, std::string token,
                                std::string hint, tk::Msg message) {
  tk::Element row = tk::row({ui::icon(kind, 16, p.muted), label_text(std::move(label), 13, p.text),
                             tk::text(std::move(token))
                                 .font(tk::Font::mono())
                                 .size(11)
                                 .line_height(1.3f)
                                 .color(p.faint)
                                 .wrapping(tk::Wrapping::None),
                             // What the row does fills the rest, right-aligned, on more lines when the
                             // menu is too narrow for it.
                             tk::text(std::move(hint))
                                 .size(11)
                                 .line_height(1.3f)
                                 .color(p.faint)
                                 .wrapping(tk::Wrapping::WordOrGlyph)
                                 .align_x(tk::Align::End)
                                 .width(Length::fill())})
                        .spacing(9)
                        .padding(tk::Padding(9, 12))
                        .align_items(tk::Align::Centre)
                        .width(Length::fill());
  const tk::Color hovered = p.sunken, pressed = p.hover, text = p.text;
  return tk::button(row)
      .width(Length::fill())
      .padding(0)
      .style([hovered, pressed, text](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle st;
        if (s == tk::ButtonStatus::Hovered) st.background = hovered;
        if (s == tk::ButtonStatus::Pressed) st.background = pressed;
        st.text_color = text;
        st.border = tk::Border::rounded(ui::kControlRadius);
        return st;
      })
      .on_press(std::move(message));
}

tk::Element view_plus_menu_section(const ui::Palette& p, std::string caption) {
  return tk::container(label_text(std::move(caption), 10.5f, p.faint)).padding(tk::Padding(6, 10, 2, 10));
}

tk::Element queue_drop_marker(tk::Color colour) {
  tk::BoxStyle style;
  style.background = colour;
  return tk::container(tk::space(Length::fill(), Length::fixed(2)))
      .width(Length::fill())
      .height(Length::fixed(2))
      .style(style);
}

}  // namespace veknative::app
