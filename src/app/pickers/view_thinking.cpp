// The thinking-level picker.
#include "app/pickers/messages.hpp"
#include "app/pickers/views.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Length;
using views::PickersView;

tk::Element view_thinking_picker(const PickersView& app) {
  const auto& p = ui::palette_for(app.appearance == 1);
  const auto effort = views::effort_in_force(app);
  tk::Flex rows = tk::column().spacing(2).width(Length::fill());
  for (auto& o :
       views::model_efforts(app.session_model, views::effort_model_id(app), app.session_model.selected_session_id)) {
    const bool current = effort && o.id == *effort;
    tk::Element mark =
        current ? ui::icon(ui::IconKind::Check, 13, p.text) : tk::space(Length::fixed(0), Length::fixed(0));
    tk::Element line = tk::row({tk::text(views::effort_display(o)).size(13).line_height(1.3f).color(p.text),
                                tk::horizontal_space(), mark})
                           .spacing(8)
                           .padding(tk::Padding(8, 10))
                           .align_items(tk::Align::Centre)
                           .width(Length::fill());
    const ui::Palette pal = p;
    rows.push(tk::button(line)
                  .width(Length::fill())
                  .padding(0)
                  .on_press(tk::Msg(msg::ReasoningPick(o.id)))
                  .style([pal, current](const tk::Theme&, tk::ButtonStatus s) {
                    tk::Background bg;
                    if (current)
                      bg = pal.sunken;
                    else if (s == tk::ButtonStatus::Hovered)
                      bg = pal.hover;
                    return views::still_button(bg, pal.text, 7);
                  }));
  }
  return tk::container(rows)
      .width(Length::fixed(170))
      .padding(5)
      .style(ui::panel_box(p.hover, p.border, 10, ui::DropShadow{0.5f, 8, 20}));
}

std::optional<tk::Element> view_thinking_popover(const PickersSlice&, const ViewFacts& facts) {
  return view_thinking_picker(views::PickersView(facts.root));
}
std::optional<tk::Element> view_projects_popover(const PickersSlice&, const ViewFacts& facts) {
  return view_projects(views::PickersView(facts.root), ui::palette_for(facts.appearance == 1));
}
std::optional<tk::Element> view_agent_mode_popover(const PickersSlice&, const ViewFacts& facts) {
  return view_agent_mode_picker(views::PickersView(facts.root), ui::palette_for(facts.appearance == 1));
}
std::optional<tk::Element> view_permission_presets_popover(const PickersSlice&, const ViewFacts& facts) {
  return view_permission_presets(views::PickersView(facts.root), ui::palette_for(facts.appearance == 1));
}
std::optional<tk::Element> view_model_picker_popover(const PickersSlice&, const ViewFacts& facts) {
  return view_model_picker(views::PickersView(facts.root));
}

}  // namespace veknative::app
