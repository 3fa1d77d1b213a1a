// The settings window's collaboration page: one card of fourteen rows over the live
// configuration, the webhook deliveries and the shared projects' count. No pending copy: every
// control sends its change at once and the next frame shows what the service stored.
#include <string>
#include <utility>

#include <fmt/format.h>

#include "app/collab/view_kit.hpp"
#include "app/collab/views.hpp"
#include "app/core/services.hpp"
#include "app/guest_room/messages.hpp"
#include "app/kit/form.hpp"
#include "app/kit/view_parts.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/texts.hpp"

namespace veknative::app::collab_feature {

namespace {

Element field(const ui::Palette& p, std::string placeholder, std::string value, float width, Kind kind,
              bool masked = false) {
  const ui::Palette pal = p;
  tk::TextInput input = tk::text_input(std::move(placeholder), std::move(value));
  input.id(fmt::format("collab-settings-{}", static_cast<int>(kind)))
      .size(11)
      .padding(tk::Padding(6))
      .width(Length::fixed(width))
      .on_input([kind](std::string text) { return root::M(panel_msg(kind, std::move(text))); })
      .style([pal](const tk::Theme&, tk::InputStatus) {
        tk::InputStyle st;
        st.background = tk::Background(pal.sunken);
        st.border = tk::Border::rounded(ui::kControlRadius).with(pal.border, 1);
        st.value = pal.text;
        st.placeholder = pal.faint;
        st.selection = pal.accent.with_alpha(ui::kSelectionAlpha);
        return st;
      });
  if (masked) input.secure();
  return input;
}

Element deliveries(const CollabRooms& port, const ui::Palette& p, ui::UiLanguage language, std::uint64_t now_ms) {
  tk::Flex col = tk::column().spacing(3);
  const auto newest = port.deliveries(5);
  std::size_t failed = 0;
  for (const auto& d : port.deliveries(200))
    if (d.outcome != "ok") ++failed;
  if (newest.empty()) col.push(collab_text(T(language, K::NoDeliveriesYet), 10, p.faint));
  for (const auto& d : newest)
    col.push(
        tk::row({collab_text(delivery_age(now_ms, d.at_ms, language), 9.5f, p.faint).width(Length::fixed(70)),
                 collab_text(d.event, 9.5f, p.muted), collab_text(d.outcome, 9.5f, d.outcome == "ok" ? p.green : p.red),
                 collab_text(d.endpoint, 9.5f, p.faint)})
            .spacing(8)
            .align_items(Align::Centre));
  if (failed > 0)
    col.push(
        tk::row({collab_text(ui::ui_text_fill(language, K::CountFailedDeliveries, {{"count", std::to_string(failed)}}),
                             9.5f, p.red),
                 root::collab_view_chip(p, ui::IconKind::CircleArrow, T(language, K::ReplayRecentFailures),
                                        panel_msg(Kind::ReplayDeliveries))})
            .spacing(8)
            .align_items(Align::Centre));
  return col;
}

}  // namespace

std::string delivery_age(std::uint64_t now_ms, std::uint64_t at_ms, ui::UiLanguage language) {
  const std::uint64_t age = now_ms > at_ms ? now_ms - at_ms : 0;
  if (age < 60000) return T(language, K::JustNow);
  const auto ago = [language](ui::UiTextKey key, std::uint64_t n) {
    return ui::ui_text_fill(language, key, {{"count", std::to_string(n)}});
  };
  if (age < 3600000) return ago(K::CountMinAgo, age / 60000);
  if (age < 86400000) return ago(K::CountHAgo, age / 3600000);
  return ago(K::CountDAgo, age / 86400000);
}

Element view_collab_settings(const CollabRooms& port, const ui::Palette& p, ui::UiLanguage language,
                             std::uint64_t now_ms) {
  const CollabSettingsInfo c = port.settings();
  const std::string webhook_note = T(language, K::POSTsSmallJSONEvent);
  auto chips = [](std::vector<Element> rows, float width) {
    return Element(tk::row(std::move(rows)).spacing(6).width(Length::fixed(width)));
  };
  std::vector<Element> rows;
  rows.push_back(form::row(p, T(language, K::Collaboration), T(language, K::WhenEnabledProjectMenu),
                           form::toggle(p, c.enabled, panel_msg(Kind::SetEnabled, {}, c.enabled ? 0 : 1))));
  rows.push_back(form::row(p, T(language, K::DefaultTier), T(language, K::NewCollaborationsStartWith),
                           chips({root::collab_view_row(p, T(language, K::ReadOnlyCollab), !c.default_write,
                                                        panel_msg(Kind::SetDefaultTier, {}, 0)),
                                  root::collab_view_row(p, T(language, K::ReadWrite), c.default_write,
                                                        panel_msg(Kind::SetDefaultTier, {}, 1))},
                                 190)));
  rows.push_back(form::row(p, T(language, K::DemandCheck), T(language, K::RecommendedNonTechnicalCollaborators),
                           chips({root::collab_view_row(p, T(language, K::OffCollab), c.default_precheck == 0,
                                                        panel_msg(Kind::SetDefaultPrecheck, {}, 0)),
                                  root::collab_view_row(p, T(language, K::AssessFirst), c.default_precheck == 1,
                                                        panel_msg(Kind::SetDefaultPrecheck, {}, 1)),
                                  root::collab_view_row(p, T(language, K::AssessConfirm), c.default_precheck == 2,
                                                        panel_msg(Kind::SetDefaultPrecheck, {}, 2))},
                                 270)));
  rows.push_back(form::row(p, T(language, K::PreMergeCheckCommand), T(language, K::RunsInIsolatedWorktree),
                           field(p, "npm test --silent", c.check_command, 300, Kind::SetCheckCommand)));
  rows.push_back(form::row(p, T(language, K::CheckTimeoutSeconds), T(language, K::TimeoutKillsCheckAnd),
                           field(p, "300", std::to_string(c.check_timeout_secs), 100, Kind::SetCheckTimeout)));
  rows.push_back(
      form::row(p, T(language, K::WebhookNotifications), webhook_note,
                field(p, "https://hooks.example.com/hooks/collab", c.webhook_url, 300, Kind::SetWebhookUrl)));
  rows.push_back(form::row(p, T(language, K::WebhookFormat), T(language, K::GenericSlackFeishuUnknown),
                           field(p, "generic", c.webhook_format, 140, Kind::SetWebhookFormat)));
  rows.push_back(form::row(p, T(language, K::WebhookSigningSecret), T(language, K::HMACSHA256EmptyDisables),
                           field(p, "", c.webhook_secret, 220, Kind::SetWebhookSecret, true)));
  rows.push_back(form::row(p, T(language, K::DeliveryAttempts), T(language, K::RetryAttemptsBackoff),
                           field(p, "3", std::to_string(c.webhook_attempts), 90, Kind::SetWebhookAttempts)));
  rows.push_back(form::row(p, T(language, K::NotifyOnMerge), webhook_note,
                           form::toggle(p, c.on_merge, panel_msg(Kind::SetWebhookTrigger, {}, 1, c.on_merge ? 0 : 1))));
  rows.push_back(
      form::row(p, T(language, K::NotifyOnConflictCheck), webhook_note,
                form::toggle(p, c.on_conflict, panel_msg(Kind::SetWebhookTrigger, {}, 0, c.on_conflict ? 0 : 1))));
  rows.push_back(form::row(p, T(language, K::NotificationDeliveries), T(language, K::LastFiveWebhookAttempts),
                           deliveries(port, p, language, now_ms)));
  rows.push_back(form::row(p, T(language, K::LANPort), T(language, K::GuestsOpenCollaborationPage),
                           collab_text(std::to_string(c.lan_port), 12, p.muted).font(tk::Font::mono())));
  rows.push_back(form::row(p, T(language, K::ActiveSpaces), T(language, K::ProjectsCurrentlySharedStop),
                           collab_text(std::to_string(c.space_count), 12, p.muted)));
  tk::Flex col = tk::column().spacing(0).width(Length::fill());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) col.push(form::inset_divider(p));
    col.push(std::move(rows[i]));
  }
  return tk::container(std::move(col))
      .width(Length::fill())
      .padding(0)
      .style(ui::panel_box(p.surface, p.border, ui::kCardRadius));
}

}  // namespace veknative::app::collab_feature
