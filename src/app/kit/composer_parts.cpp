#include "app/kit/composer_parts.hpp"

#include "toolkit/widgets/widgets.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;

namespace {

tk::Element centred(tk::Element child) {
  return tk::container(std::move(child)).center().width(Length::fill()).height(Length::fill());
}

}  // namespace

// A borderless button whose only look is a fill while hovered.
tk::ButtonStyleFn hover_fill(tk::Color fill, float radius) {
  return [fill, radius](const tk::Theme&, tk::ButtonStatus s) {
    tk::ButtonStyle st;
    if (s == tk::ButtonStatus::Hovered) st.background = fill;
    st.border = tk::Border::rounded(radius);
    return st;
  };
}

tk::Element view_composer_frame(const ui::Palette& p, bool drop_active, std::vector<tk::Element> rows) {
  tk::BoxStyle style;
  style.background = drop_active ? p.hover : p.surface;
  style.border = tk::Border::rounded(16).with(drop_active ? p.accent : p.border, drop_active ? 1.5f : 1.0f);
  style.shadow = ui::drop_shadow(ui::kSheetShadow);
  return tk::container(tk::column(std::move(rows)).spacing(4).width(Length::fill()))
      .width(Length::fill())
      .padding(tk::Padding(8, 10, 8, 12))
      .style(style);
}

tk::Element view_composer_editor(const ui::Palette& p, const tk::EditorContent& content, std::string id,
                                 std::string placeholder, std::function<tk::Msg(tk::EditorAction)> on_action) {
  const tk::Color text = p.text, faint = p.faint, accent = p.accent;
  return tk::text_editor(content)
      .id(std::move(id))
      .placeholder(std::move(placeholder))
      .on_action(std::move(on_action))
      .size(14)
      .line_height(1.3f)
      .padding(tk::Padding(8, 6, 2, 6))
      .width(Length::fill())
      .grow(kComposerEditorMinHeight, kComposerEditorMaxHeight)
      .wrapping(tk::Wrapping::Word)
      .style([text, faint, accent](const tk::Theme&, tk::InputStatus) {
        tk::InputStyle st;
        st.value = text;
        st.placeholder = faint;
        st.selection = accent.with_alpha(ui::kEditorSelectionAlpha);
        st.icon = faint;
        return st;
      });
}

tk::Element view_composer_icon_button(const ui::Palette& p, ui::IconKind icon, tk::Msg message) {
  return tk::button(centred(ui::icon(icon, 15, p.muted)))
      .width(Length::fixed(30))
      .height(Length::fixed(30))
      .padding(0)
      .style(hover_fill(p.hover, 8))
      .on_press(std::move(message));
}

tk::Element view_composer_plus_button(const ui::Palette& p, tk::Msg message) {
  return view_composer_icon_button(p, ui::IconKind::Plus, std::move(message));
}

tk::Element view_composer_send_button(const ui::Palette& p, bool sendable, std::optional<tk::Msg> stop, tk::Msg send) {
  auto base = [](tk::Element icon) {
    return tk::button(centred(std::move(icon))).width(Length::fixed(30)).height(Length::fixed(30)).padding(0);
  };
  if (!sendable) {
    const tk::Color fill = p.sunken, border = p.border;
    return base(ui::icon(ui::IconKind::ArrowUp, 15, p.faint)).style([fill, border](const tk::Theme&, tk::ButtonStatus) {
      tk::ButtonStyle st;
      st.background = fill;
      st.border = tk::Border::rounded(15).with(border, 1);
      return st;
    });
  }
  if (stop) {
    const tk::Color hover = p.sunken, rest = p.hover, border = p.border;
    return base(ui::icon(ui::IconKind::Stop, 12, p.text))
        .style([hover, rest, border](const tk::Theme&, tk::ButtonStatus s) {
          tk::ButtonStyle st;
          st.background = s == tk::ButtonStatus::Hovered ? hover : rest;
          st.border = tk::Border::rounded(15).with(border, 1);
          return st;
        })
        .on_press(std::move(*stop));
  }
  const ui::Palette palette = p;
  return base(ui::icon(ui::IconKind::ArrowUp, 15, tk::Color::rgb8(0x1B, 0x14, 0x07)))
      .style([palette](const tk::Theme&, tk::ButtonStatus s) {
        tk::ButtonStyle st;
        if (s == tk::ButtonStatus::Hovered)
          st.background = palette.accent_light;
        else
          st.background = ui::accent_gradient(palette);
        st.border = tk::Border::rounded(15);
        st.shadow = tk::Shadow{palette.accent.with_alpha(0.3f), {0, 3}, 10};
        return st;
      })
      .on_press(std::move(send));
}

tk::Element view_attachment_thumbnails(const ui::Palette& p,
                                       const std::vector<std::optional<tk::ImageHandle>>& pictures,
                                       std::optional<MessageForIndex> open, MessageForIndex remove) {
  tk::WrapRow row = tk::wrap_row().spacing(6).line_spacing(6).width(Length::fill());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto& preview = pictures[i];
    // The space inside the tile's padding, given in pixels: the picture fills it, the placeholder
    // sits in its centre.
    tk::Element picture =
        preview
            ? tk::Element(
                  tk::image(*preview).width(Length::fixed(108)).height(Length::fixed(60)).fit(tk::ContentFit::Contain))
            : tk::Element(tk::container(ui::icon(ui::IconKind::Image, 18, p.faint))
                              .width(Length::fixed(108))
                              .height(Length::fixed(60))
                              .align_x(tk::Align::Centre)
                              .align_y(tk::Align::Centre));
    tk::BoxStyle box;
    box.background = p.hover;
    box.border = tk::Border::rounded(9);
    tk::Element bottom =
        tk::container(picture).width(Length::fixed(112)).height(Length::fixed(64)).padding(2).clip().style(box);
    if (open) bottom = tk::mouse_area(bottom).on_press((*open)(i)).cursor(tk::CursorShape::Pointer);
    tk::Element remove_button = tk::button(centred(ui::icon(ui::IconKind::Close, 9, tk::Color::white())))
                                    .width(Length::fixed(18))
                                    .height(Length::fixed(18))
                                    .padding(0)
                                    .style([](const tk::Theme&, tk::ButtonStatus s) {
                                      tk::ButtonStyle st;
                                      st.background = s == tk::ButtonStatus::Hovered
                                                          ? tk::Color{0.80f, 0.16f, 0.18f, 0.96f}
                                                          : tk::Color{0.03f, 0.04f, 0.06f, 0.78f};
                                      st.border = tk::Border::rounded(9).with(tk::Color::white().with_alpha(0.2f), 1);
                                      return st;
                                    })
                                    .on_press(remove(i));
    tk::Element top = tk::container(remove_button)
                          .width(Length::fill())
                          .height(Length::fill())
                          .padding(3)
                          .align_x(tk::Align::End)
                          .align_y(tk::Align::Start);
    row.push(tk::stack({bottom, top}).width(Length::fixed(112)).height(Length::fixed(64)));
  }
  return row;
}

}  // namespace veknative::app
