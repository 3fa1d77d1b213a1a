// The new-ticket form card: the kind's header, one labelled row per field, the priority chips,
// the error line and the Submit and Cancel buttons.
#include <string>

#include "app/tickets/messages.hpp"
#include "app/tickets/views.hpp"
#include "toolkit/text/text_editor.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/tickets.hpp"
#include "app/tickets/texts.hpp"

namespace veknative::app::tickets_feature {

namespace tk = toolkit;
using tk::Align;
using tk::Element;
using tk::Length;
using FormKind = TicketFormMessage::Kind;

namespace {

tk::Msg form_msg(FormKind kind, std::string text = {}) {
  TicketFormMessage m;
  m.kind = kind;
  m.text = std::move(text);
  return tk::Msg(msg::TicketsForm(std::move(m)));
}

tk::ButtonStyle flat(tk::Background bg, tk::Color text, tk::Color border, float border_width, float radius) {
  tk::ButtonStyle s;
  s.background = std::move(bg);
  s.text_color = text;
  s.border = tk::Border::rounded(radius);
  s.border.color = border;
  s.border.width = border_width;
  return s;
}

Element field_label(std::string_view text, const ui::Palette& p) {
  return tk::container(tk::text(std::string(text)).size(11).line_height(kLine).color(p.muted)).width(Length::fixed(96));
}

Element labelled_row(std::string_view text, Element field, const ui::Palette& p) {
  return tk::row({field_label(text, p), std::move(field)}).spacing(10).align_items(Align::Centre).width(Length::fill());
}

Element input(std::string placeholder, const std::string& value, FormKind kind) {
  return tk::text_input(std::move(placeholder), value)
      .size(12)
      .padding(tk::Padding(6))
      .width(Length::fill())
      .on_input([kind](std::string t) { return form_msg(kind, std::move(t)); });
}

Element form_editor(const toolkit::EditorContent& content, std::string placeholder, FormKind kind, float height) {
  return tk::text_editor(content)
      .placeholder(std::move(placeholder))
      .size(12)
      .line_height(kLine)
      .padding(tk::Padding(6))
      .width(Length::fill())
      .height(Length::fixed(height))
      .on_action([kind](tk::EditorAction a) {
        TicketFormMessage m;
        m.kind = kind;
        m.action = std::move(a);
        return tk::Msg(msg::TicketsForm(std::move(m)));
      });
}

Element priority_row(const TicketForm& f, std::string_view label, const ui::Palette& p) {
  tk::Flex chips = tk::row({}).spacing(6).align_items(Align::Centre);
  for (std::uint8_t i = 0; i < 4; ++i) {
    const bool chosen = f.priority == i;
    const tk::Color text = chosen ? ui::readable_text_color(p.red, p) : (i < 2 ? p.red : p.muted);
    const tk::Color fill = chosen ? p.red : p.hover;
    const tk::Color border = p.divider;
    TicketFormMessage m;
    m.kind = FormKind::PriorityPicked;
    m.priority = i;
    chips.push(
        tk::button(
            tk::text(std::string(priority_label(tickets::TicketPriority(i)))).size(11).line_height(kLine).color(text))
            .padding(tk::Padding(4, 10))
            .on_press(tk::Msg(msg::TicketsForm(std::move(m))))
            .style(
                [fill, text, border](const tk::Theme&, tk::ButtonStatus) { return flat(fill, text, border, 1, 5); }));
  }
  return tk::row({field_label(label, p), chips}).spacing(10).align_items(Align::Centre).width(Length::fill());
}

}  // namespace

Element view_ticket_form(const TicketForm& f, bool light, ui::UiLanguage language) {
  const ui::Palette& p = ui::palette_for(light);
  const bool defect = f.kind == tickets::TicketKind::Defect;
  tk::Flex fields =
      tk::column(
          {labelled_row(ticket_text(language, ui::text_key::Product),
                        input("prod-vek", f.product, FormKind::ProductChanged), p),
           labelled_row(ticket_text(language, ui::text_key::Title),
                        input(ticket_text(language, ui::text_key::OneLine), f.title, FormKind::TitleChanged), p)})
          .spacing(10)
          .width(Length::fill());
  if (defect) {
    fields.push(labelled_row(
        ticket_text(language, ui::text_key::StepsOnePerLine),
        form_editor(f.steps, ticket_text(language, ui::text_key::StepsExample), FormKind::StepsEdited, 84), p));
    fields.push(labelled_row(ticket_text(language, ui::text_key::FormExpected),
                             input("", f.expected, FormKind::ExpectedChanged), p));
    fields.push(
        labelled_row(ticket_text(language, ui::text_key::FormActual), input("", f.actual, FormKind::ActualChanged), p));
  } else {
    fields.push(labelled_row(ticket_text(language, ui::text_key::AcceptanceOnePerLine),
                             form_editor(f.acceptance, ticket_text(language, ui::text_key::AcceptanceExample),
                                         FormKind::AcceptanceEdited, 84),
                             p));
  }
  fields.push(labelled_row(
      ticket_text(language, ui::text_key::Details),
      form_editor(f.details, ticket_text(language, ui::text_key::AnyExtraContext), FormKind::DetailsEdited, 72), p));
  fields.push(priority_row(f, ticket_text(language, ui::text_key::Priority), p));
  if (f.error)
    fields.push(tk::text(f.error->render(language))
                    .size(11)
                    .line_height(kLine)
                    .color(p.red)
                    .wrapping(tk::Wrapping::WordOrGlyph)
                    .width(Length::fill()));

  const tk::Color submit_text = ui::readable_text_color(p.accent, p);
  const tk::Color accent = p.accent, muted = p.muted, divider = p.divider;
  tk::Button submit = tk::button(tk::text(f.submitting ? ticket_text(language, ui::text_key::Submitting)
                                                       : ticket_text(language, ui::text_key::Submit))
                                     .size(12)
                                     .line_height(kLine)
                                     .color(submit_text));
  submit.padding(tk::Padding(6, 14)).style([accent, submit_text](const tk::Theme&, tk::ButtonStatus) {
    return flat(accent, submit_text, tk::Color::transparent(), 0, 6);
  });
  if (!f.submitting) submit.on_press(form_msg(FormKind::Submit));
  Element cancel =
      tk::button(tk::text(ticket_text(language, ui::text_key::Cancel)).size(12).line_height(kLine).color(muted))
          .padding(tk::Padding(6, 14))
          .on_press(form_msg(FormKind::Cancel))
          .style([muted, divider](const tk::Theme&, tk::ButtonStatus) {
            return flat(tk::Background(), muted, divider, 1, 6);
          });
  fields.push(
      tk::row({submit, cancel, tk::horizontal_space()}).spacing(8).align_items(Align::Centre).width(Length::fill()));

  tk::BoxStyle box;
  box.background = p.surface;
  box.border = tk::Border::rounded(ui::kPanelRadius);
  box.border.color = p.divider;
  box.border.width = 1;
  Element header = tk::text(defect ? ticket_text(language, ui::text_key::ReportDefect)
                                   : ticket_text(language, ui::text_key::NewRequirement))
                       .size(14)
                       .line_height(kLine)
                       .color(p.text);
  return tk::container(tk::column({header, fields}).spacing(12).width(Length::fill()))
      .width(Length::fill())
      .padding(tk::Padding(14, 16))
      .style(box);
}

}  // namespace veknative::app::tickets_feature
