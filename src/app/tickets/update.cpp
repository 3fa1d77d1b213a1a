#include "app/tickets/update.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/services.hpp"
#include "app/core/tasks.hpp"
#include "app/kit/hub_parts.hpp"
#include "app/tickets/tasks.hpp"
#include "app/relay/messages.hpp"
#include "app/tickets/form.hpp"
#include "app/tickets/messages.hpp"
#include "app/tickets/texts.hpp"
#include "base/text.hpp"
#include "ui/text_keys/tickets.hpp"

namespace veknative::app::tickets_feature {

namespace {

using tickets::TicketsError;

std::optional<PlatformAccess> session(Context& c) { return c.services.relay->platform_session(); }

NoticeText not_signed_in(const Context&) { return tickets_error_notice(TicketsError{TicketsError::Kind::NotSignedIn}); }
NoticeText text_of(const TicketsError& e, const Context&) { return tickets_error_notice(e); }

std::optional<std::string> trimmed_or_none(const std::string& s) {
  std::string_view t = base::trim_unicode(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Whether a change of layer or scope reads the configuration again.
bool scope_ready(const ConfigCentreState& c) { return c.layer == ConfigLayer::Global || !scope_reference(c).empty(); }

Task on_ticket_form(TicketsSlice& s, Context& c, const TicketFormMessage& m) {
  if (!s.form) return Task::none();
  TicketForm& f = *s.form;
  switch (m.kind) {
    case TicketFormMessage::Kind::Cancel: s.form.reset(); return Task::none();
    case TicketFormMessage::Kind::Submit: break;
    default: apply_form_edit(f, m); return Task::none();
  }
  if (auto failed = validate_ticket_form(f)) {
    f.error = std::move(failed);
    return Task::none();
  }
  std::string body = ticket_form_body(f);
  f.submitting = true;
  f.error.reset();
  auto ps = session(c);
  if (!ps) {
    f.submitting = false;
    f.error = not_signed_in(c);
    return Task::none();
  }
  return tasks::create(*ps, std::move(body));
}

}  // namespace

std::string scope_reference(const ConfigCentreState& c) {
  switch (c.layer) {
    case ConfigLayer::Global: return "*";
    case ConfigLayer::Product: return std::string(base::trim_unicode(c.product_scope));
    case ConfigLayer::Repo: return std::string(base::trim_unicode(c.repo_scope));
    case ConfigLayer::Env: return std::string(base::trim_unicode(c.env_scope));
  }
  return "*";
}

void forget_identity(TicketsSlice& s) {
  s.list.me.reset();
  s.list.page.reset();
  s.platform_me_known = false;
  s.platform_me_requested = false;
}

Task load_hub(TicketsSlice& s, Context& c, std::uint8_t tab) {
  std::vector<Task> loads{load_tickets_and_identity(s, c)};
  if (tab == hub::kConfigTab && !s.config.loaded_once) loads.push_back(begin_config_centre_load(s, c));
  if (tab == hub::kSuccessRateTab && !s.success.rate) loads.push_back(load_success_rate(s, c));
  return Task::batch(std::move(loads));
}

Task tickets_hub_load(TicketsSlice& s, Context& c, Message& m) { return load_hub(s, c, m.get<kind::TicketsHubLoad>()); }

// The identity forgotten is asked for again, quietly.
Task tickets_identity_forget(TicketsSlice& s, Context& c, Message&) {
  forget_identity(s);
  c.effects.post(msg::TicketsQuietLoad());
  return Task::none();
}

// The start-up load, and the load after a sign-out: tried once until the identity is forgotten.
// Without a stored relay session there is nothing to load.
Task tickets_quiet_load(TicketsSlice& s, Context& c, Message&) {
  if (s.platform_me_requested || s.platform_me_known) return Task::unchanged();
  s.platform_me_requested = true;
  return Task::unchanged(load_tickets_and_identity_quietly(s, c));
}

// The loads a relay account established from the window starts: it asks for the identity and the
// list itself, so the quiet start-up load counts as done; a ticket opened before the
// sign-in (its detail said to sign in first) is read again, and an open hub reloads its
// configuration or success-rate tab in the same batch.
Task tickets_account_reload(TicketsSlice& s, Context& c, Message& m) {
  const std::optional<std::uint8_t> hub_tab = m.get<kind::TicketsAccountReload>();
  s.list.error.reset();
  s.list.loading = false;
  s.platform_me_known = false;
  s.platform_me_requested = true;
  std::vector<Task> loads{load_tickets_and_identity(s, c)};
  if (const auto ticket_no = s.detail.ticket_no) loads.push_back(load_ticket_detail(s, c, *ticket_no));
  if (hub_tab == hub::kConfigTab) loads.push_back(begin_config_centre_load(s, c));
  if (hub_tab == hub::kSuccessRateTab) loads.push_back(load_success_rate(s, c));
  return Task::batch(std::move(loads));
}

Task load_tickets_and_identity(TicketsSlice& s, Context& c) {
  auto ps = session(c);
  if (!ps) {
    s.list.loading = false;
    s.list.me.reset();
    s.platform_me_known = false;
    s.list.error = not_signed_in(c);
    s.list.error_kind = TicketsError::Kind::NotSignedIn;
    return Task::none();
  }
  s.list.loading = true;
  s.list.error.reset();
  s.list.error_kind.reset();
  return tasks::me_and_list(*ps);
}

Task load_tickets_and_identity_quietly(TicketsSlice&, Context& c) {
  auto ps = session(c);
  return ps ? tasks::me_and_list(*ps) : Task::none();
}

Task load_ticket_detail(TicketsSlice& s, Context& c, const std::string& ticket_no) {
  s.detail.ticket_no = ticket_no;
  auto ps = session(c);
  if (!ps) {
    s.detail.loading = false;
    s.detail.error = not_signed_in(c);
    return Task::none();
  }
  s.detail.loading = true;
  s.detail.error.reset();
  return tasks::detail(*ps, ticket_no);
}

Task load_success_rate(TicketsSlice& s, Context& c) {
  auto ps = session(c);
  if (!ps) {
    s.success.loading = false;
    s.success.error = not_signed_in(c);
    return Task::none();
  }
  s.success.loading = true;
  s.success.error.reset();
  return tasks::success_rate(*ps);
}

Task begin_config_centre_load(TicketsSlice& s, Context& c) {
  auto& cfg = s.config;
  auto ps = session(c);
  if (!ps) {
    cfg.loading = false;
    cfg.error_text = not_signed_in(c);
    return Task::none();
  }
  cfg.loading = true;
  cfg.error_text.reset();
  return tasks::config_get(*ps, ++cfg.requests, trimmed_or_none(cfg.product_scope), trimmed_or_none(cfg.repo_scope),
                           trimmed_or_none(cfg.env_scope));
}

// ---- the screens ----

Task tickets_success_rate_reload(TicketsSlice& s, Context& c, Message&) { return load_success_rate(s, c); }

Task tickets_screen(TicketsSlice& s, Context& c, Message& message) {
  const auto& m = message.get<kind::TicketsList>();
  using K = TicketsScreenMessage::Kind;
  switch (m.kind) {
    case K::Form: return on_ticket_form(s, c, m.form);
    case K::Reload: return load_tickets_and_identity(s, c);
    case K::SignIn: return deliver(msg::RelayPanelToggle());
    case K::OpenForm: {
      std::optional<tickets::TicketKind> kind;
      if (s.list.me) kind = creatable_ticket_kind(*s.list.me);
      s.form = new_ticket_form(kind == tickets::TicketKind::Defect ? tickets::TicketKind::Defect
                                                                   : tickets::TicketKind::Requirement);
      return Task::none();
    }
    case K::CloseForm: s.form.reset(); return Task::none();
    case K::OpenTicket: s.detail.loading = true; return load_ticket_detail(s, c, m.ticket_no);
  }
  return Task::none();
}

Task tickets_form(TicketsSlice& s, Context& c, Message& message) {
  return on_ticket_form(s, c, message.get<kind::TicketsForm>());
}

Task tickets_detail_screen(TicketsSlice& s, Context& c, Message& message) {
  const auto& m = message.get<kind::TicketsDetail>();
  using K = TicketDetailMessage::Kind;
  auto& d = s.detail;
  if (m.kind == K::Close) {
    d.ticket_no.reset();
    d.detail.reset();
    d.error.reset();
    d.loading = false;
    return Task::none();
  }
  if (m.kind != K::FinishRun && !d.detail) return Task::none();
  if (m.kind == K::Refresh) return load_ticket_detail(s, c, d.detail->ticket.ticket_no);
  auto ps = session(c);
  if (!ps) {
    d.error = not_signed_in(c);
    return Task::none();
  }
  switch (m.kind) {
    case K::Transition:
      d.loading = true;
      return tasks::transition(*ps, d.detail->ticket.ticket_no, std::string(tickets::status_name(m.to)));
    case K::StartRun: d.loading = true; return tasks::run_start(*ps, d.detail->ticket.ticket_no);
    case K::FinishRun: return tasks::run_finish(*ps, m.run_no, m.succeeded);
    default: return Task::none();
  }
}

Task tickets_config_centre(TicketsSlice& s, Context& c, Message& message) {
  const auto& m = message.get<kind::TicketsConfigCentre>();
  auto& cfg = s.config;
  using K = ConfigCentreMessage::Kind;
  switch (m.kind) {
    case K::ReloadConfig: return begin_config_centre_load(s, c);
    case K::LayerPicked: cfg.layer = m.layer; return scope_ready(cfg) ? begin_config_centre_load(s, c) : Task::none();
    case K::ProductScopeChanged:
    case K::RepoScopeChanged:
    case K::EnvScopeChanged: {
      std::string& field = m.kind == K::ProductScopeChanged ? cfg.product_scope
                           : m.kind == K::RepoScopeChanged  ? cfg.repo_scope
                                                            : cfg.env_scope;
      field = m.text;
      return scope_ready(cfg) ? begin_config_centre_load(s, c) : Task::none();
    }
    case K::StartEdit: {
      cfg.editing_key = m.text;
      cfg.edit_text.clear();
      if (cfg.snapshot)
        for (const auto& item : cfg.snapshot->items)
          if (item.key == m.text) {
            cfg.edit_text = item.value;
            break;
          }
      cfg.notice.reset();
      return Task::none();
    }
    case K::EditTextChanged: cfg.edit_text = m.text; return Task::none();
    case K::SaveEdit: {
      if (!cfg.editing_key) return Task::none();
      auto ps = session(c);
      if (!ps) {
        cfg.error_text = not_signed_in(c);
        return Task::none();
      }
      std::string ref = scope_reference(cfg);
      if (ref.empty()) {
        cfg.error_text = NoticeText(ui::text_key::FillInScopeReference);
        return Task::none();
      }
      return tasks::config_write(*ps, std::string(config_layer_name(cfg.layer)), ref, *cfg.editing_key, cfg.edit_text);
    }
  }
  return Task::none();
}

// ---- results ----

Task tickets_list_loaded(TicketsSlice& s, Context& c, Message& message) {
  auto& r = message.get<kind::TicketsListLoaded>();
  s.list.loading = false;
  if (!r.ok()) {
    s.list.error = text_of(r.error(), c);
    s.list.error_kind = r.error().kind;
    s.list.loaded = false;
    return Task::none();
  }
  s.list.me = std::move(r.value().me);
  s.list.page = std::move(r.value().page);
  s.list.error.reset();
  s.list.error_kind.reset();
  s.list.loaded = true;
  s.platform_me_known = true;
  return Task::none();
}

Task tickets_detail_loaded(TicketsSlice& s, Context& c, Message& message) {
  auto& r = message.get<kind::TicketsDetailLoaded>();
  s.detail.loading = false;
  if (!r.ok()) {
    s.detail.error = text_of(r.error(), c);
    return Task::none();
  }
  s.detail.detail = std::move(r.value());
  s.detail.error.reset();
  return Task::none();
}

Task tickets_transitioned(TicketsSlice& s, Context& c, Message& message) {
  auto& r = message.get<kind::TicketsTransitioned>();
  if (!r.ok()) {
    s.detail.loading = false;
    s.detail.error = text_of(r.error(), c);
    return Task::none();
  }
  // The ticket moved: its row in the list moves with it.
  return Task::batch({load_ticket_detail(s, c, r.value().ticket_no), load_tickets_and_identity_quietly(s, c)});
}

Task tickets_run_done(TicketsSlice& s, Context& c, Message& message) {
  const auto& r = message.kind() == kind::TicketsRunStarted ? message.get<kind::TicketsRunStarted>()
                                                            : message.get<kind::TicketsRunFinished>();
  if (!r.ok()) {
    s.detail.loading = false;
    s.detail.error = text_of(r.error(), c);
    return Task::none();
  }
  if (!s.detail.detail) return Task::none();
  return load_ticket_detail(s, c, s.detail.detail->ticket.ticket_no);
}

Task tickets_created(TicketsSlice& s, Context& c, Message& message) {
  auto& r = message.get<kind::TicketsCreated>();
  if (s.form) {
    s.form->submitting = false;
    if (!r.ok()) {
      s.form->error = text_of(r.error(), c);
      return Task::none();
    }
    s.form.reset();
  }
  return r.ok() ? load_tickets_and_identity(s, c) : Task::none();
}

Task tickets_config_loaded(TicketsSlice& s, Context& c, Message& message) {
  auto& [request, r] = message.get<kind::TicketsConfigLoaded>();
  auto& cfg = s.config;
  if (request != cfg.requests) return Task::none();  // the scope changed since it was asked
  cfg.loading = false;
  if (!r.ok()) {
    cfg.error_text = text_of(r.error(), c);
    return Task::none();
  }
  cfg.snapshot = std::move(r.value());
  cfg.error_text.reset();
  cfg.loaded_once = true;
  return Task::none();
}

Task tickets_config_saved(TicketsSlice& s, Context& c, Message& message) {
  auto& r = message.get<kind::TicketsConfigSaved>();
  auto& cfg = s.config;
  if (!r.ok()) {
    cfg.error_text = text_of(r.error(), c);
    return Task::none();
  }
  bool review = r.value().true_member("needs_review");
  cfg.notice = NoticeText(review ? ui::text_key::SavedRequiresReviewBefore : ui::text_key::ConfigSaved);
  cfg.editing_key.reset();
  cfg.edit_text.clear();
  return begin_config_centre_load(s, c);
}

Task tickets_success_rate_loaded(TicketsSlice& s, Context& c, Message& message) {
  auto& r = message.get<kind::TicketsSuccessRateLoaded>();
  s.success.loading = false;
  if (!r.ok()) {
    s.success.error = text_of(r.error(), c);
    return Task::none();
  }
  s.success.rate = std::move(r.value());
  s.success.error.reset();
  return Task::none();
}

}  // namespace veknative::app::tickets_feature
