// Handlers of the window's cast messages; the work is the App's cast operations.
#include "app/cast/messages.hpp"
#include "app/handlers.hpp"
#include "app/cast/state.hpp"

namespace veknative::app::handlers {

Task conversation_cast(App& app, Message&) {
  app.cast_conversation();
  return Task::none();
}

Task cast_choice_pick_display(App& app, Message& m) {
  if (app.cast.cast_choice) app.cast.cast_choice->selected = m.get<kind::CastChoicePickDisplay>();
  return Task::none();
}

Task cast_choice_start(App& app, Message&) {
  if (!app.cast.cast_choice) return Task::none();
  CastChoice choice = std::move(*app.cast.cast_choice);
  app.cast.cast_choice.reset();
  app.cast.last_cast_display = choice.selected;
  app.cast_to_display(choice.content, choice.selected);
  return Task::none();
}

Task cast_choice_cancel(App& app, Message&) {
  app.cast.cast_choice.reset();
  return Task::none();
}

Task cast_pending_confirm(App& app, Message&) {
  if (!app.cast.cast_offer) return Task::none();
  std::vector<CastPage> pages = std::move(app.cast.cast_offer->pages);
  app.cast.cast_offer.reset();
  app.start_pending_cast(std::move(pages));
  return Task::none();
}

Task cast_pending_dismiss(App& app, Message&) {
  app.cast.cast_offer.reset();
  return Task::none();
}

Task cast_second_screen_toggle(App& app, Message&) {
  app.cast.cast_second_screen = !app.cast.cast_second_screen;
  return Task::none();
}

}  // namespace veknative::app::handlers
