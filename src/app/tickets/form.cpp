#include "app/tickets/form.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "app/tickets/texts.hpp"
#include "ui/text_keys/tickets.hpp"

namespace veknative::app::tickets_feature {

namespace {
std::string trimmed(std::string_view s) { return std::string(base::trim_unicode(s)); }
}  // namespace

TicketForm new_ticket_form(tickets::TicketKind kind) {
  TicketForm f;
  f.kind = kind;
  return f;
}

std::optional<tickets::TicketKind> creatable_ticket_kind(const tickets::Me& me) {
  if (tickets::me_can(me, tickets::kScopeRequirementCreate)) return tickets::TicketKind::Requirement;
  if (tickets::me_can(me, tickets::kScopeDefectCreate)) return tickets::TicketKind::Defect;
  return std::nullopt;
}

std::optional<NoticeText> validate_ticket_form(const TicketForm& f) {
  if (base::trim_unicode(f.product).empty()) return NoticeText(ui::text_key::ProductRequired);
  if (base::trim_unicode(f.title).empty()) return NoticeText(ui::text_key::TitleRequired);
  if (base::utf8_count(f.title) > 500) return NoticeText(ui::text_key::TitleTooLong);
  if (f.kind == tickets::TicketKind::Defect && base::trim_unicode(f.steps.text()).empty())
    return NoticeText(ui::text_key::ReproductionStepsRequired);
  return std::nullopt;
}

std::vector<std::string> non_empty_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = trimmed(text.substr(start, end - start));
    if (!line.empty()) out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

std::string ticket_form_body(const TicketForm& f) {
  static constexpr const char* kPriorities[] = {"P0", "P1", "P2", "P3"};
  nlohmann::json body{
      {"kind", tickets::kind_name(f.kind)},
      {"product_id", trimmed(f.product)},
      {"title", trimmed(f.title)},
      {"body", trimmed(f.details.text())},
      {"priority", kPriorities[f.priority < 3 ? f.priority : 3]},
  };
  if (f.kind == tickets::TicketKind::Defect) {
    body["repro"] = {
        {"steps", non_empty_lines(f.steps.text())}, {"expected", trimmed(f.expected)}, {"actual", trimmed(f.actual)}};
  } else {
    nlohmann::json items = nlohmann::json::array();
    for (const std::string& line : non_empty_lines(f.acceptance.text()))
      items.push_back({{"id", "ac" + std::to_string(items.size() + 1)}, {"text", line}, {"autoCheck", "manual"}});
    if (!items.empty()) body["acceptance"] = std::move(items);
  }
  return body.dump();
}

void apply_form_edit(TicketForm& f, const TicketFormMessage& m) {
  using K = TicketFormMessage::Kind;
  switch (m.kind) {
    case K::ProductChanged: f.product = m.text; break;
    case K::TitleChanged: f.title = m.text; break;
    case K::DetailsEdited: f.details.perform(m.action); break;
    case K::StepsEdited: f.steps.perform(m.action); break;
    case K::ExpectedChanged: f.expected = m.text; break;
    case K::ActualChanged: f.actual = m.text; break;
    case K::AcceptanceEdited: f.acceptance.perform(m.action); break;
    case K::PriorityPicked: f.priority = m.priority; break;
    case K::Submit:
    case K::Cancel: break;
  }
}

namespace {

struct RoleRow {
  std::string_view id;
  ui::UiTextKey label;
};
constexpr RoleRow kRoles[] = {
    {"pm", ui::text_key::ProductManager},
    {"viewer", ui::text_key::Viewer},
    {"platform-admin", ui::text_key::PlatformAdmin},
    {"admin", ui::text_key::Admin},
    {"auditor", ui::text_key::Auditor},
    {"tester", ui::text_key::Tester},
    {"release-admin", ui::text_key::ReleaseAdmin},
    {"worker", ui::text_key::Worker},
};

}  // namespace

std::string_view role_label(std::string_view role, ui::UiLanguage language) {
  for (const RoleRow& r : kRoles)
    if (r.id == role) return ui::ui_text(language, r.label);
  return ui::ui_text(language, ui::text_key::Member);
}

std::string role_badge_text(const tickets::Me& me, ui::UiLanguage language) {
  std::vector<std::string_view> labels;
  for (const std::string& r : me.roles) {
    std::string_view l = role_label(r, language);
    if (std::find(labels.begin(), labels.end(), l) == labels.end()) labels.push_back(l);
  }
  std::string out;
  for (std::string_view l : labels) {
    if (!out.empty()) out += " · ";
    out += l;
  }
  return out;
}

}  // namespace veknative::app::tickets_feature
