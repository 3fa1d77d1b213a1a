// Handlers of the cast centre page's own controls: refresh, ending a live session, the grants of
// the displays and letting casts through the locked screen. A change of a store is written on
// that store's lane (never on the window's thread) and the page is read again once it landed; a
// change that could not be made is told in the window's notice line.
#include "app/cast/actions.hpp"
#include "app/cast/handlers.hpp"
#include "app/cast/messages.hpp"
#include "app/cast/payloads.hpp"
#include "app/cast/texts.hpp"
#include "app/core/services.hpp"
#include "app/kit/layers.hpp"
#include "ui/text_keys/cast.hpp"
#include "ui/texts.hpp"

namespace veknative::app::cast_feature {

namespace {
CastCentre& centre_of(Context& context) { return *context.services.cast; }
}  // namespace

Message store_written(std::optional<std::string> error) { return msg::CastStoreWritten(std::move(error)); }

void write_cast_store(Context& context, const char* store, std::function<std::optional<std::string>(CastCentre&)> write,
                      std::function<Message(std::optional<std::string>)> answer) {
  context.effects.write_store(
      store, [centre = context.services.cast, write = std::move(write)] { return write(*centre); }, std::move(answer));
}

namespace {
// Tells a change that could not be made where the user asked for it.
void tell_failure(CastRoom& room, const std::optional<std::string>& error) {
  if (error) room.notice_line = NoticeText(ui::text_key::CastStoreCouldNot).with("reason", *error);
}
}  // namespace

Task cast_store_written(CastRoom& room, Context& context, Message& m) {
  tell_failure(room, m.get<kind::CastStoreWritten>());
  refresh_cast_centre(room.cast, context);
  return Task::none();
}

bool is_own_display(const std::string& display_id, const std::string& local_display) {
  const std::string device = local_display.substr(0, local_display.find('/'));
  return display_id.size() > device.size() && display_id.compare(0, device.size(), device) == 0 &&
         display_id[device.size()] == '/';
}

// The cast service reported: the receiver window follows the stores, and a receiver it ended is
// told to the registry on its lane. Nothing a view shows changes.
Task cast_stores_changed(CastRoom&, Context& context, Message&) {
  CastCentre& centre = centre_of(context);
  if (centre.take_reports()) centre.check_receiver_window();
  if (!centre.display_state_due()) return Task::unchanged();
  write_cast_store(context, kDisplaysStore, [](CastCentre& port) { return port.clear_display_state(); }, {});
  return Task::none();
}

// The open cast centre page reads the cast stores again (at most once per Unix second); a view is
// built only when the page draws something new.
// The displays gone offline are marked so in the registry as the page finds them: quietly while
// it refreshes by itself, told in the notice line where the user asked for the refresh.
Task cast_centre_due(CastRoom& room, Context& context, Message&) {
  CastCentre& centre = centre_of(context);
  const bool drawn =
      poll_cast_centre(room.cast, context, room.centre_page_open, context.services.clock->unix_seconds());
  if (drawn) mark_stale_displays(centre, context);
  return drawn ? Task::none() : Task::unchanged();
}

Task cast_centre_refresh(CastRoom& room, Context& context, Message&) {
  CastCentre& centre = centre_of(context);
  refresh_cast_centre(room.cast, context);
  mark_stale_displays(centre, context, store_written);
  return Task::none();
}

Task cast_session_end(CastRoom& room, Context& context, Message& m) {
  CastCentre& centre = centre_of(context);
  const std::string& id = m.get<kind::CastSessionEnd>();
  if (centre.cast_session() == id) {
    stop(room.cast, context);
    return Task::none();
  }
  write_cast_store(context, kSessionsStore, [id](CastCentre& port) { return port.end_cast_session(id); });
  return Task::none();
}

Task cast_grant_revoke(CastRoom& room, Context& context, Message& m) {
  write_cast_store(context, kGrantsStore,
                   [id = m.get<kind::CastGrantRevoke>()](CastCentre& port) { return port.revoke_grant(id); });
  return Task::none();
}

Task cast_grant_open(CastRoom&, Context& context, Message& m) {
  const std::string& display = m.get<kind::CastGrantOpen>();
  write_cast_store(
      context, kGrantsStore, [display](CastCentre& port) { return port.open_grant(display); },
      [display](std::optional<std::string> error) {
        return Message(msg::CastGrantOpened(CastGrantOutcome{display, std::move(error)}));
      });
  return Task::none();
}

// The grant is in its store: a display of this computer shows its code in a receiver waiting for
// the guest.
Task cast_grant_opened(CastRoom& room, Context& context, Message& m) {
  CastCentre& centre = centre_of(context);
  const CastGrantOutcome& opened = m.get<kind::CastGrantOpened>();
  tell_failure(room, opened.error);
  if (!opened.error && is_own_display(opened.display, local_display_id())) {
    if (auto failure = centre.open_cast_display(opened.display))
      room.notice_line = NoticeText(ui::text_key::CouldNotOpenCast).with("reason", cast_failure_reason(*failure));
  }
  refresh_cast_centre(room.cast, context);
  return Task::none();
}

// A device's QR sign-in, approved or refused from the page; a refused approval is told in the
// notice line.
// The approval goes through the cast server's owner route on the sign-ins' lane; the page shows it
// approved once the answer says it was (CastSignInApproved).
Task cast_sign_in_approve(CastRoom&, Context& context, Message& m) {
  write_cast_store(
      context, kDevicesStore,
      [code = m.get<kind::CastSignInApprove>()](CastCentre& port) { return port.approve_sign_in(code); },
      [](std::optional<std::string> error) { return Message(msg::CastSignInApproved(std::move(error))); });
  return Task::none();
}

Task cast_sign_in_approved(CastRoom& room, Context& context, Message& m) {
  if (const auto& failure = m.get<kind::CastSignInApproved>())
    room.notice_line = NoticeText(ui::text_key::CouldNotApproveSign).with("reason", *failure);
  refresh_cast_centre(room.cast, context);
  return Task::none();
}

Task cast_files_stored(CastRoom& room, Context& context, Message& m) {
  show_cast(room.cast, room.notice_line, context, m.get<kind::CastFilesStored>());
  return Task::none();
}

Task cast_sign_in_refuse(CastRoom& room, Context& context, Message& m) {
  write_cast_store(context, kDevicesStore,
                   [code = m.get<kind::CastSignInRefuse>()](CastCentre& port) { return port.refuse_sign_in(code); });
  return Task::none();
}

Task cast_allow_while_locked(CastRoom& room, Context& context, Message&) {
  CastCentre& centre = centre_of(context);
  centre.allow_casts_while_locked();
  refresh_cast_centre(room.cast, context);
  return Task::none();
}

}  // namespace veknative::app::cast_feature
