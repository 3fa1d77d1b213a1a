// The owner's collaboration handlers. Quick service calls run here; sharing, merging, discarding
// and stopping touch git or run the pre-merge check, so each runs as a background job answered by
// one message of the same kind. The phone bridge's passes run on the bridge's own thread.
#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/collab/handlers.hpp"
#include "app/collab/parts.hpp"
#include "app/collab/views.hpp"
#include "app/core/services.hpp"
#include "app/core/store_write.hpp"
#include "app/core/tasks.hpp"
#include "app/core/window_messages.hpp"
#include "app/guest_room/messages.hpp"
#include "base/fixed_texts.hpp"
#include "base/text.hpp"
#include "cast/qr/qr_image.hpp"
#include "model/session_model.hpp"
#include "protocol/host_command.hpp"
#include "ui/texts.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::app::collab_feature {

namespace {

Message answer(Kind kind, std::string workspace, std::optional<CollabError> error, std::string text = {}) {
  return msg::CollabPanel(CollabPanelMsg::answer(kind, std::move(workspace), std::move(error), std::move(text)));
}

// A background job of the collaboration service, answered by `kind` for the workspace.
Task collab_job(Kind kind, std::string workspace, std::function<Message()> job) {
  return run_blocking(std::move(job), "{}", [kind, workspace](std::string why) {
    return answer(
        kind, workspace,
        collab::in_step(collab::CollabStep::Task, collab::collab_error(collab::CollabFailure::Other, std::move(why))));
  });
}

// The window's notice line and the last error, which every failure sets.
void note_failure(CollabRoom& room, const CollabNotice& notice, ui::UiLanguage language) {
  room.collab.last_error = notice;
  room.notice_line = notice_of(notice);
}

// A job that then succeeds ends the failure the window still shows: its notice line goes, unless
// something else has written the line since.
void clear_failure(CollabRoom& room) {
  if (!room.collab.last_error) return;
  if (room.notice_line && *room.notice_line == notice_of(*room.collab.last_error)) room.notice_line.reset();
  room.collab.last_error.reset();
}

// The panel's notice and the window's notice line; a posted notice ends the panel's wait.
void set_panel_notice(CollabRoom& room, CollabNotice notice, ui::UiLanguage language) {
  if (room.collab.panel) {
    room.collab.panel->notice = notice;
    room.collab.panel->busy = false;
  }
  note_failure(room, notice, language);
}

std::vector<CollabBridgeWorkspace> bridge_workspaces(const model::SessionModel& sessions) {
  // Each session's folder by its id (the first summary of an id), looked up once per listed id: a
  // long sidebar's thousands of sessions must not be searched through for each of them.
  std::unordered_map<std::string_view, const std::optional<std::string>*> cwd_of;
  cwd_of.reserve(sessions.sessions.size());
  for (const auto& summary : sessions.sessions) cwd_of.emplace(summary.session_id, &summary.cwd);
  std::vector<CollabBridgeWorkspace> out;
  out.reserve(sessions.workspaces.size());
  for (const auto& w : sessions.workspaces) {
    CollabBridgeWorkspace b{w.workspace_id, w.title, w.path, {}};
    b.sessions.reserve(w.session_ids.size());
    for (const auto& id : w.session_ids) {
      auto s = cwd_of.find(id);
      b.sessions.emplace_back(id, s != cwd_of.end() ? s->second->value_or("") : std::string());
    }
    out.push_back(std::move(b));
  }
  return out;
}

// The phone bridge's state follows an owner's action, while the App knows a Host: written on the
// collaboration's lane, after the settings changes asked before it; a write that failed comes
// back as SettingSaved.
void sync_phone_bridge(CollabRoom& room, Context& c) {
  if (!room.host) return;
  c.effects.write_store(
      kCollabStore,
      [port = c.services.collab, workspaces = bridge_workspaces(room.sessions)] {
        return port->write_bridge_state(workspaces);
      },
      collab_store_written);
}

// The invite's QR code, drawn again when the link changed.
void refresh_qr(SharePanelState& panel) {
  if (!panel.invite_link) {
    panel.qr.reset();
    panel.qr_link.clear();
    return;
  }
  if (panel.qr && panel.qr_link == *panel.invite_link) return;
  panel.qr_link = *panel.invite_link;
  panel.qr = invite_qr(*panel.invite_link);
}

// The panel takes in its workspace's room: the space, the join data and the phase.
void refresh_panel(SharePanelState& panel, const CollabRooms& port) {
  const auto room = port.room_for_workspace(panel.workspace_id);
  if (room) {
    panel.space_id = room->space_id;
    panel.invite_link = room->link;
    panel.passcode = room->passcode;
    panel.lan_address = room->lan_address;
    panel.lan_port = room->port;
    panel.write = room->write;
    panel.phase = room->room_session_id ? SharePanelPhase::Sharing : SharePanelPhase::Creating;
  } else {
    panel.space_id.reset();
    panel.invite_link.reset();
    panel.passcode.reset();
    panel.lan_address.reset();
    if (!panel.busy) panel.phase = SharePanelPhase::NotShared;
  }
  refresh_qr(panel);
}

bool path_within(std::string_view folder, std::string_view root) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (folder.size() < root.size() || folder.substr(0, root.size()) != root) return false;
  return folder.size() == root.size() || folder[root.size()] == '/' || root == "/";
}

const vek::wire::WorkspaceView* find_workspace(const model::SessionModel& sessions, std::string_view id) {
  for (const auto& w : sessions.workspaces)
    if (w.workspace_id == id) return &w;
  return nullptr;
}

// Opens the panel for the workspace at the anchor, its choices from the settings' defaults.
void open_panel(CollabRoom& room, Context& c, const vek::wire::WorkspaceView& w, toolkit::Point anchor) {
  const CollabRooms& port = *c.services.collab;
  const CollabSettingsInfo settings = port.settings();
  SharePanelState panel;
  panel.workspace_id = w.workspace_id;
  panel.workspace_path = w.path;
  panel.title = w.title;
  panel.write = settings.default_write;
  panel.isolate = settings.default_write;
  panel.precheck = settings.default_precheck;
  panel.remote = port.invite_remote();
  refresh_panel(panel, port);
  room.collab.panel = std::move(panel);
  c.overlay = overlay::SharePanel{w.workspace_id, anchor};
}

// The change is made and saved on the collaboration's lane, in the order asked; a save that
// failed comes back as SettingSaved.
void change(Context& c, CollabSettingChange::Key key, std::string text = {}, std::uint64_t number = 0,
            bool on = false) {
  c.effects.write_store(
      kCollabStore,
      [port = c.services.collab, change = CollabSettingChange{key, std::move(text), number, on}] {
        return port->change_setting(change);
      },
      collab_store_written);
}

// The panel open for this job's workspace, or none.
SharePanelState* panel_for(CollabRoom& room, const std::string& workspace) {
  return room.collab.panel && room.collab.panel->workspace_id == workspace ? &*room.collab.panel : nullptr;
}

// The stop of a workspace's room as a background job.
void stop_workspace(CollabRoom& room, Context& c, std::string workspace) {
  if (SharePanelState* panel = panel_for(room, workspace)) {
    panel->busy = true;
    panel->notice.reset();
  }
  c.effects.task(collab_job(Kind::Stopped, workspace, [port = c.services.collab, workspace]() {
    auto stopped = port->stop_sharing(workspace);
    return answer(Kind::Stopped, workspace, stopped ? std::nullopt : std::optional(stopped.error()));
  }));
}

// The answers of the background jobs.
void job_answered(CollabRoom& room, Context& c, CollabPanelMsg& m) {
  const ui::UiLanguage language = c.facts.language;
  SharePanelState* panel = panel_for(room, m.workspace);
  if (panel) {
    panel->busy = false;
    // A finished job's answer replaces what the panel said before it.
    panel->notice.reset();
  }
  switch (m.kind) {
    case Kind::Started:
      if (m.error) {
        if (panel) panel->phase = SharePanelPhase::NotShared;
        set_panel_notice(room, error_notice(*m.error), language);
      } else {
        clear_failure(room);
        c.effects.status(K::StartingCollaboration);
      }
      break;
    case Kind::Merged:
      if (m.error)
        set_panel_notice(room, error_notice(*m.error), language);
      else {
        clear_failure(room);
        c.effects.status(kept_in(kRecordsLanguage, NoticeText(K::CollaborationBranchMergedText, {{"text", m.text}})));
      }
      break;
    case Kind::Discarded:
      if (m.error)
        set_panel_notice(room, error_notice(*m.error), language);
      else {
        clear_failure(room);
        c.effects.status(kept_in(kRecordsLanguage, K::CollaborationBranchDiscarded));
      }
      break;
    case Kind::Stopped:
      if (m.error) {
        if (panel) panel->notice = error_notice(*m.error);
        note_failure(room, error_notice(*m.error), language);
      } else {
        clear_failure(room);
      }
      break;
    default: break;
  }
  if (panel) refresh_panel(*panel, *c.services.collab);
  sync_phone_bridge(room, c);
}

// What the panel shows of its room.
auto panel_shows(const SharePanelState& p) {
  return std::make_tuple(p.space_id, p.invite_link, p.passcode, p.lan_address, p.lan_port, p.write, p.phase, p.notice);
}

// The rooms as the views read them, taken in again: the panel and the rooms of the hub and the
// sidebar. Whether it changed anything a view shows.
bool reread_rooms(CollabRoom& room, Context& c) {
  auto& port = *c.services.collab;
  bool panel_changed = false;
  if (SharePanelState* panel = room.collab.panel ? &*room.collab.panel : nullptr) {
    const auto shown = panel_shows(*panel);
    const SharePanelPhase before = panel->phase;
    refresh_panel(*panel, port);
    // The room went live: what the panel said while it was being made is over.
    if (before == SharePanelPhase::Creating && panel->phase == SharePanelPhase::Sharing) panel->notice.reset();
    panel_changed = panel_shows(*panel) != shown;
  }
  // Guests come and go on the guest server's threads, which wake the window; the LAN address
  // changes unannounced, which the re-read finds while it is on screen.
  auto rooms = port.list_rooms();
  const bool rooms_changed = rooms != room.collab.seen_rooms;
  if (rooms_changed) room.collab.seen_rooms = std::move(rooms);
  return panel_changed || rooms_changed;
}

// The finished room start-ups are taken in on the collaboration's lane (they store the rooms'
// state and may run git); their outcome comes back as StartsApplied.
void apply_started_rooms(Context& c) {
  write_store_for<CollabStartsApplied>(
      c.effects, kCollabStore, [port = c.services.collab] { return port->apply_started_rooms(); },
      [](const CollabStartsApplied& applied) { return applied.unsaved; },
      [](CollabStartsApplied applied) {
        CollabPanelMsg m = CollabPanelMsg::of(Kind::StartsApplied);
        m.count = applied.finished;
        m.failures = std::move(applied.failed);
        if (applied.unsaved) m.error = collab::collab_error(collab::CollabFailure::Other, std::move(*applied.unsaved));
        return msg::CollabPanel(std::move(m));
      },
      [](std::string why) {
        return CollabStartsApplied{0, {}, std::move(why)};
      });
}

// One drain of the rooms (the service's wake, the hub's refresh or the re-read while join data are
// on screen): the rooms' answers to the Host, the finished room start-ups asked of the lane, the
// panel and the rooms as the views read them. Whether it changed anything a view shows.
bool worker_tick(CollabRoom& room, Context& c) {
  auto& port = *c.services.collab;
  port.collab_tick([&c](std::string client, std::string event, const nlohmann::json& outcome) {
    c.effects.host(protocol::cmd::AnswerEvent{std::move(client), std::move(event), outcome});
  });
  if (port.rooms_started()) apply_started_rooms(c);
  return reread_rooms(room, c);
}

// The start-ups the lane took in: a failed one's panel (or the notice line) says why, the phone
// bridge follows the rooms, and a state that could not be stored is told in the notice line.
bool starts_applied(CollabRoom& room, Context& c, CollabPanelMsg& m) {
  const ui::UiLanguage language = c.facts.language;
  for (auto& [workspace, error] : m.failures) {
    if (SharePanelState* panel = panel_for(room, workspace)) {
      panel->phase = SharePanelPhase::NotShared;
      set_panel_notice(room, error_notice(std::move(error)), language);
    } else {
      note_failure(room, error_notice(std::move(error)), language);
    }
  }
  if (m.error) note_failure(room, error_notice(*m.error), language);
  if (m.count > 0) sync_phone_bridge(room, c);
  const bool reread = reread_rooms(room, c);
  return m.count > 0 || m.error || reread;
}

}  // namespace

Message collab_store_written(std::optional<std::string> error) {
  return answer(
      Kind::SettingSaved, {},
      error ? std::optional(collab::collab_error(collab::CollabFailure::Other, std::move(*error))) : std::nullopt);
}

std::optional<toolkit::ImageHandle> invite_qr(std::string_view link) {
  auto image = cast::qr::qr_to_rgba(link);
  if (!image) return std::nullopt;
  std::vector<std::uint8_t> rgba(image->pixels.begin(), image->pixels.end());
  return toolkit::ImageHandle::from_rgba(static_cast<int>(image->width), static_cast<int>(image->height),
                                         std::move(rgba));
}

std::optional<std::uint64_t> parse_setting_number(std::string_view text, std::uint64_t max) {
  text = base::trim_unicode(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

std::optional<std::string> workspace_for_folder(const model::SessionModel& sessions, std::string_view folder) {
  const vek::wire::WorkspaceView* best = nullptr;
  for (const auto& w : sessions.workspaces) {
    if (w.path.empty() || !path_within(folder, w.path)) continue;
    if (!best || w.path.size() > best->path.size()) best = &w;
  }
  if (!best) return std::nullopt;
  return best->workspace_id;
}

Task collab_panel(CollabRoom& room, Context& c, Message& message) {
  CollabPanelMsg& m = message.get<kind::CollabPanel>();
  auto& port = *c.services.collab;
  auto& panel = room.collab.panel;
  const ui::UiLanguage language = c.facts.language;
  const auto anchor = [&c] { return overlay_anchor(c.overlay).value_or(c.facts.cursor); };
  switch (m.kind) {
    case Kind::ShareWorkspace: {
      const toolkit::Point at = anchor();
      const auto* w = find_workspace(room.sessions, m.text);
      if (!w) {
        close_overlay<overlay::WorkspaceMenu, overlay::FileMenu>(c.overlay);
        return Task::none();
      }
      room.collab.share_session_id.reset();
      if (const auto& selected = room.sessions.selected_session_id) {
        auto s = std::find_if(room.sessions.sessions.begin(), room.sessions.sessions.end(),
                              [&](const auto& summary) { return summary.session_id == *selected; });
        if (s != room.sessions.sessions.end() && s->cwd && !w->path.empty() && path_within(*s->cwd, w->path))
          room.collab.share_session_id = *selected;
      }
      open_panel(room, c, *w, at);
      c.effects.post(msg::WindowNoticeWithdraw(NoticeText(K::SessionHasNoProject)));
      return Task::none();
    }
    case Kind::ShareSession: {
      const toolkit::Point at = anchor();
      close_overlay<overlay::SessionMenu>(c.overlay);
      auto s = std::find_if(room.sessions.sessions.begin(), room.sessions.sessions.end(),
                            [&](const auto& summary) { return summary.session_id == m.text; });
      std::optional<std::string> workspace;
      if (s != room.sessions.sessions.end() && s->cwd) workspace = workspace_for_folder(room.sessions, *s->cwd);
      if (!workspace) {
        // Nothing opens: the window says why, on whatever page the menu was used.
        StatusNotice why;
        why.text = NoticeText(K::SessionHasNoProject);
        c.effects.notice(std::move(why));
        return Task::none();
      }
      open_panel(room, c, *find_workspace(room.sessions, *workspace), at);
      room.collab.share_session_id = m.text;
      // A first try's "no project directory" is answered: this share goes on.
      c.effects.post(msg::WindowNoticeWithdraw(NoticeText(K::SessionHasNoProject)));
      return Task::none();
    }
    case Kind::Close:
      panel.reset();
      close_overlay<overlay::SharePanel>(c.overlay);
      return Task::none();
    case Kind::SetTier:
    case Kind::SetDemandCheck:
    case Kind::SetIsolation:
      if (!panel || panel->busy || panel->phase != SharePanelPhase::NotShared) return Task::none();
      if (m.kind == Kind::SetTier) panel->write = panel->isolate = m.a != 0;
      if (m.kind == Kind::SetDemandCheck) panel->precheck = std::min<std::uint8_t>(m.a, 2);
      if (m.kind == Kind::SetIsolation) panel->isolate = m.a != 0;
      panel->discard_armed = false;
      return Task::none();
    case Kind::Merge: {
      if (!panel || !panel->space_id || panel->busy) return Task::none();
      panel->discard_armed = false;
      panel->busy = true;
      panel->notice.reset();
      c.effects.task(collab_job(Kind::Merged, panel->workspace_id,
                                [port = c.services.collab, space = *panel->space_id, ws = panel->workspace_id]() {
                                  auto merged = port->merge_branch(space);
                                  if (!merged) return answer(Kind::Merged, ws, merged.error());
                                  return answer(Kind::Merged, ws, std::nullopt, *merged);
                                }));
      return Task::none();
    }
    case Kind::DiscardBranch: {
      if (!panel || panel->busy) return Task::none();
      if (!panel->discard_armed) {
        panel->discard_armed = true;
        panel->notice = key_notice(K::ClickAgainDiscardBranch);
        return Task::none();
      }
      if (!panel->space_id) return Task::none();
      panel->busy = true;
      panel->discard_armed = false;
      // The confirmation asked for is answered: its prompt goes.
      panel->notice.reset();
      c.effects.task(collab_job(Kind::Discarded, panel->workspace_id,
                                [port = c.services.collab, space = *panel->space_id, ws = panel->workspace_id]() {
                                  if (auto d = port->discard_branch(space); !d)
                                    return answer(Kind::Discarded, ws, d.error());
                                  if (auto s = port->stop_sharing(ws); !s)
                                    return answer(Kind::Discarded, ws, s.error());
                                  return answer(Kind::Discarded, ws, std::nullopt);
                                }));
      return Task::none();
    }
    case Kind::ExportAudit:
      // The trail is read and the export written on the blocking pool, not the window's thread.
      c.effects.task(collab_job(Kind::AuditExported, {}, [port = c.services.collab]() {
        auto exported = port->export_audit();
        if (!exported) return answer(Kind::AuditExported, {}, std::move(exported.error()));
        CollabPanelMsg done =
            CollabPanelMsg::answer(Kind::AuditExported, {}, std::nullopt, std::move(exported->second));
        done.count = exported->first;
        return msg::CollabPanel(std::move(done));
      }));
      return Task::none();
    case Kind::AuditExported:
      if (m.error)
        set_panel_notice(room, error_notice(*m.error), language);
      else
        c.effects.status(kept_in(kRecordsLanguage, NoticeText(K::AuditExportedCountLines,
                                                              {{"count", std::to_string(m.count)}, {"path", m.text}})));
      return Task::none();
    case Kind::SettingSaved:
      if (panel) refresh_panel(*panel, port);
      if (!m.error) return panel ? Task::none() : Task::unchanged();
      set_panel_notice(room, error_notice(*m.error), language);
      return Task::none();
    case Kind::SetCheckCommand: change(c, CollabSettingChange::Key::CheckCommand, m.text); return Task::none();
    case Kind::SetWebhookUrl: change(c, CollabSettingChange::Key::WebhookUrl, m.text); return Task::none();
    case Kind::SetWebhookFormat: change(c, CollabSettingChange::Key::WebhookFormat, m.text); return Task::none();
    case Kind::SetWebhookSecret: change(c, CollabSettingChange::Key::WebhookSecret, m.text); return Task::none();
    case Kind::SetCheckTimeout:
      if (auto n = parse_setting_number(m.text, UINT64_MAX)) change(c, CollabSettingChange::Key::CheckTimeout, {}, *n);
      return Task::none();
    case Kind::SetWebhookAttempts:
      if (auto n = parse_setting_number(m.text, UINT32_MAX))
        change(c, CollabSettingChange::Key::WebhookAttempts, {}, *n);
      return Task::none();
    case Kind::ReplayDeliveries: {
      const std::size_t n = port.retry_deliveries(5);
      // Said in the delivery log's own words, whatever the window's language.
      if (n > 0)
        c.effects.status(
            kept_in(kRecordsLanguage, NoticeText(K::ReplayedCountFailedNotifications, {{"count", std::to_string(n)}})));
      else
        c.effects.status(kept_in(kRecordsLanguage, K::NoFailedNotificationsReplay));
      return Task::none();
    }
    case Kind::SetWebhookTrigger:
      change(c, m.a ? CollabSettingChange::Key::OnMerge : CollabSettingChange::Key::OnConflict, {}, 0, m.b != 0);
      return Task::none();
    case Kind::SetAccess:
      if (!port.set_remote(m.a != 0)) {
        c.effects.status(K::RemoteCollaborationNeedsRelay);
        return Task::none();
      }
      if (panel) {
        panel->remote = m.a != 0;
        panel->discard_armed = false;
        refresh_panel(*panel, port);
      }
      return Task::none();
    case Kind::StartSharing: {
      if (!panel || panel->busy || panel->phase != SharePanelPhase::NotShared) return Task::none();
      if (!room.host) {
        set_panel_notice(room, key_notice(K::HostNotConnectedYet), language);
        return Task::none();
      }
      CollabShareRequest request{panel->workspace_id,
                                 panel->title,
                                 panel->workspace_path,
                                 panel->write,
                                 panel->write && panel->isolate,
                                 panel->precheck,
                                 room.collab.share_session_id};
      panel->busy = true;
      panel->notice.reset();
      panel->phase = SharePanelPhase::Creating;
      c.effects.task(collab_job(Kind::Started, panel->workspace_id,
                                [port = c.services.collab, host = *room.host, request = std::move(request)]() {
                                  auto started = port->start_sharing(host, request);
                                  return answer(Kind::Started, request.workspace_id,
                                                started ? std::nullopt : std::optional(started.error()));
                                }));
      return Task::none();
    }
    case Kind::StopSharing:
      if (panel && !panel->busy) stop_workspace(room, c, panel->workspace_id);
      return Task::none();
    case Kind::StopWorkspace: stop_workspace(room, c, m.text); return Task::none();
    case Kind::CopyInvite: {
      if (!panel || !panel->invite_link || !panel->passcode) return Task::none();
      const auto refused =
          c.ask.write_clipboard(fmt::format(fixed_texts::kInviteCopy, *panel->invite_link, *panel->passcode));
      c.effects.status(refused ? K::CouldNotCopyInvite : K::InviteCopied);
      return Task::none();
    }
    case Kind::SetEnabled:
    case Kind::SetDefaultTier:
    case Kind::SetDefaultPrecheck:
      if (m.kind == Kind::SetEnabled) change(c, CollabSettingChange::Key::Enabled, {}, 0, m.a != 0);
      if (m.kind == Kind::SetDefaultTier) change(c, CollabSettingChange::Key::DefaultWrite, {}, 0, m.a != 0);
      if (m.kind == Kind::SetDefaultPrecheck) change(c, CollabSettingChange::Key::DefaultPrecheck, {}, m.a);
      sync_phone_bridge(room, c);
      return Task::none();
    // A space's tier and its guests change in the service's rooms and their store and trail: on
    // the collaboration's lane, the panel read again once they did (SettingSaved).
    case Kind::MakeReadOnly:
      if (!panel) return Task::unchanged();  // the panel is not open: dropped
      c.effects.write_store(
          kCollabStore,
          [port = c.services.collab, workspace = panel->workspace_id] {
            port->make_read_only(workspace);
            return std::optional<std::string>();
          },
          collab_store_written);
      sync_phone_bridge(room, c);
      return Task::none();
    case Kind::KickGuest:
    case Kind::SetGuestRole: {
      if (!panel || !panel->space_id) return Task::unchanged();  // no panel's space: dropped
      using Changed = Result<void, CollabError>;
      write_store_for<Changed>(
          c.effects, kCollabStore,
          [port = c.services.collab, space = *panel->space_id, guest = m.text, kick = m.kind == Kind::KickGuest,
           editor = m.a != 0]() -> Changed {
            if (!kick) return port->set_guest_role(space, guest, editor);
            port->kick_guest(space, guest);
            return {};
          },
          [](const Changed& changed) { return changed ? std::nullopt : std::optional(changed.error().text()); },
          [](Changed changed) {
            return answer(Kind::SettingSaved, {}, changed ? std::nullopt : std::optional(std::move(changed).error()));
          },
          [](std::string why) {
            return Changed(err(collab::in_step(collab::CollabStep::Task,
                                               collab::collab_error(collab::CollabFailure::Other, std::move(why)))));
          });
      sync_phone_bridge(room, c);
      return Task::none();
    }
    case Kind::RelayAddress:
      c.services.collab->set_relay_address(m.a ? std::optional<std::string>(m.text) : std::nullopt);
      return Task::none();  // an open panel's invitation may change with it
    case Kind::WorkerTick:
    case Kind::RoomsReported:
      // A tick that found nothing draws nothing.
      return worker_tick(room, c) ? Task::none() : Task::unchanged();
    case Kind::StartsApplied: return starts_applied(room, c, m) ? Task::none() : Task::unchanged();
    case Kind::Started:
    case Kind::Merged:
    case Kind::Discarded:
    case Kind::Stopped: job_answered(room, c, m); return Task::none();
    case Kind::BridgePassed:
      // The phone changed the rooms: the open panel shows them as they are now.
      if (panel) refresh_panel(*panel, port);
      return Task::none();
  }
  return Task::none();
}

// What the phone bridge works from changed (the Host, its plugins, the workspaces and their
// sessions): the bridge takes the new list; without a Host it rests.
Task collab_host_sync_tick(CollabRoom& room, Context& c, Message&) {
  if (!room.host) {
    room.collab.bridge_host.reset();
    c.services.collab->follow_bridge(std::nullopt, {});
    return Task::none();
  }
  // The worktree plugin's entry, under either of its names: off only when it is listed neither
  // enabled nor installed.
  bool available = true;
  if (const auto& plugins = room.sessions.plugins) {
    for (const auto& b : *plugins)
      if (b.name == "collab-worktree-service" || b.name == "@norvale-ai/vek-experimental-worktree")
        available = b.enabled || b.installed;
  }
  // The tick runs every second: only a change of the plugin's state, which the share form shows,
  // builds the view again.
  const bool shown_changed = room.collab.worktree_plugin_enabled != available;
  room.collab.worktree_plugin_enabled = available;
  c.services.collab->set_worktree_available(available);
  auto& handed = room.collab;
  if (!handed.bridge_host || *handed.bridge_host != *room.host ||
      handed.bridge_list_revision != room.sessions.list_revision) {
    c.services.collab->follow_bridge(*room.host, bridge_workspaces(room.sessions));
    handed.bridge_host = std::make_shared<const vek::wire::HostEndpoint>(*room.host);
    handed.bridge_list_revision = room.sessions.list_revision;
  }
  return shown_changed ? Task::none() : Task::unchanged();
}

}  // namespace veknative::app::collab_feature
