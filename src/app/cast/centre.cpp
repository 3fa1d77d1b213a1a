// Handlers of the cast centre page's own controls: refresh, ending a live session, the grants of
// the displays and letting casts through the locked screen. Each refreshes the page after it; the
// stores' failures show as the stores stand.
#include "app/cast/actions.hpp"
#include "app/cast/handlers.hpp"
#include "app/cast/messages.hpp"
#include "app/core/services.hpp"
#include "app/kit/layers.hpp"
#include "ui/text_keys/cast.hpp"
#include "ui/texts.hpp"

namespace veknative::app::cast_feature {

namespace {
CastCentre& centre_of(Context& context) { return *context.services.cast; }
}  // namespace

bool is_own_display(const std::string& display_id, const std::string& local_display) {
  const std::string device = local_display.substr(0, local_display.find('/'));
  return display_id.size() > device.size() && display_id.compare(0, device.size(), device) == 0 &&
         display_id[device.size()] == '/';
}

// The cast service reported: the receiver window follows the stores. Nothing a view shows changes.
Task cast_stores_changed(CastRoom&, Context& context, Message&) {
  CastCentre& centre = centre_of(context);
  if (centre.take_reports()) centre.check_receiver_window();
  return Task::unchanged();
}

// The open cast centre page reads the cast stores again (at most once per Unix second); a view is
// built only when the page draws something new.
Task cast_centre_due(CastRoom& room, Context& context, Message&) {
  const bool drawn =
      poll_cast_centre(room.cast, centre_of(context), room.centre_page_open, context.services.clock->unix_seconds());
  return drawn ? Task::none() : Task::unchanged();
}

Task cast_centre_refresh(CastRoom& room, Context& context, Message&) {
  refresh_cast_centre(room.cast, centre_of(context));
  return Task::none();
}

Task cast_session_end(CastRoom& room, Context& context, Message& m) {
  CastCentre& centre = centre_of(context);
  const std::string& id = m.get<kind::CastSessionEnd>();
  if (centre.cast_session() == id) {
    stop(room.cast, centre);
    return Task::none();
  }
  centre.end_cast_session(id);
  refresh_cast_centre(room.cast, centre);
  return Task::none();
}

Task cast_grant_revoke(CastRoom& room, Context& context, Message& m) {
  CastCentre& centre = centre_of(context);
  centre.revoke_grant(m.get<kind::CastGrantRevoke>());
  refresh_cast_centre(room.cast, centre);
  return Task::none();
}

Task cast_grant_open(CastRoom& room, Context& context, Message& m) {
  CastCentre& centre = centre_of(context);
  const std::string& display = m.get<kind::CastGrantOpen>();
  centre.open_grant(display);
  // A display of this computer shows the grant's code in a receiver waiting for the guest.
  if (is_own_display(display, local_display_id())) {
    if (auto failure = centre.open_cast_display(display))
      room.notice_line = NoticeText(ui::text_key::CouldNotOpenCast).with("reason", cast_failure_reason(*failure));
  }
  refresh_cast_centre(room.cast, centre);
  return Task::none();
}

// A device's QR sign-in, approved or refused from the page; a refused approval is told in the
// notice line.
Task cast_sign_in_approve(CastRoom& room, Context& context, Message& m) {
  CastCentre& centre = centre_of(context);
  if (auto failure = centre.approve_sign_in(m.get<kind::CastSignInApprove>()))
    room.notice_line = NoticeText(ui::text_key::CouldNotApproveSign).with("reason", *failure);
  refresh_cast_centre(room.cast, centre);
  return Task::none();
}

Task cast_sign_in_refuse(CastRoom& room, Context& context, Message& m) {
  CastCentre& centre = centre_of(context);
  centre.refuse_sign_in(m.get<kind::CastSignInRefuse>());
  refresh_cast_centre(room.cast, centre);
  return Task::none();
}

Task cast_allow_while_locked(CastRoom& room, Context& context, Message&) {
  CastCentre& centre = centre_of(context);
  centre.allow_casts_while_locked();
  refresh_cast_centre(room.cast, centre);
  return Task::none();
}

}  // namespace veknative::app::cast_feature
