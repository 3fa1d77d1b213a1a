// The agent team panel: the members of the selected session's team (or its subagent catalogue)
// with their state, and the team's shared tasks with status, owner, write scopes and dependencies.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vek/wire/json_access.hpp"
#include "app/apps/view.hpp"
#include "app/apps/view_parts.hpp"
#include "app/sessions/messages.hpp"
#include "app/core/agent_team.hpp"
#include "app/transcript/messages.hpp"
#include "app/kit/view_parts.hpp"
#include "model/session_model.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/apps.hpp"
#include "ui/text_keys/shared.hpp"
#include "vek/wire/titles.hpp"

namespace veknative::app {

namespace tk = toolkit;
namespace K = ui::text_key;
using nlohmann::json;
using tk::Align;
using tk::Element;
using tk::Length;

namespace {

using vek::wire::json_member;
using vek::wire::json_optional_string;

using namespace apps_view;

struct Member {
  std::string id, name, phase;
};

const vek::wire::SessionSummary* listed(const AppsView& app, const std::string& id) {
  for (const auto& s : app.session_model.sessions)
    if (s.session_id == id) return &s;
  return nullptr;
}

// The id of the session whose projections hold the team: the parent of a subagent session.
std::optional<std::string> team_session(const AppsView& app) {
  const auto& selected = app.session_model.selected_session_id;
  if (!selected) return std::nullopt;
  const auto* s = listed(app, *selected);
  return s && s->parent_session_id ? *s->parent_session_id : *selected;
}

std::vector<Member> team_members(const AppsView& app, const json* team) {
  std::vector<Member> out;
  if (team) {
    if (const json* members = json_member(*team, "members"); members && members->is_array()) {
      for (const auto& m : *members) {
        auto id = json_optional_string(m, "id");
        if (!id) continue;
        out.push_back(
            {*id, json_optional_string(m, "name").value_or(""), json_optional_string(m, "phase").value_or("inactive")});
      }
    }
  }
  if (!out.empty()) return out;
  const auto session = team_session(app);
  if (!session) return out;
  auto it = app.session_model.projections.find(*session);
  if (it == app.session_model.projections.end()) return out;
  auto catalog = it->second.find("subagentCatalog");
  if (catalog == it->second.end() || !catalog->second.is_array()) return out;
  for (const auto& entry : catalog->second) {
    auto id = json_optional_string(entry, "id");
    if (!id) continue;
    std::string name = json_optional_string(entry, "label").value_or("");
    if (name.empty()) {
      const auto* s = listed(app, *id);
      name = s ? vek::wire::title_from_values(*s) : ui::truncate_chars(*id, 10);
    }
    out.push_back({*id, std::move(name), "active"});
  }
  return out;
}

struct MemberState {
  ui::UiTextKey label;
  tk::Color colour;
};

MemberState member_state(const AppsView& app, const ui::Palette& p, const Member& m, bool current) {
  if (m.phase == "provisioning") return {K::Provisioning, p.amber};
  if (m.phase == "inactive") return {K::Inactive, p.faint};
  if (m.phase == "failed") return {K::Failed, p.red};
  const auto* s = listed(app, m.id);
  bool running = s && s->running;
  const auto& open = app.session_model.open_session;
  if (!running && current && open && open->session_id == m.id && open->turn_running) running = true;
  return running ? MemberState{K::RunningApps, p.green} : MemberState{K::Inactive, p.faint};
}

Element team_section_header(const ui::Palette& p, std::string title, std::uint64_t count) {
  return tk::row({label(std::move(title), 15, p.text), label(std::to_string(count), 11, p.faint)})
      .spacing(8)
      .align_items(Align::Centre);
}

Element member_card(const AppsView& app, const ui::Palette& p, ui::UiLanguage language, const Member& m) {
  const auto& selected = app.session_model.selected_session_id;
  const bool current = selected && *selected == m.id;
  const MemberState st = member_state(app, p, m, current);
  Element marker = st.label == K::Inactive ? ui::icon(ui::IconKind::People, 13, p.faint)
                                           : tk::container(tk::column())
                                                 .width(Length::fixed(7))
                                                 .height(Length::fixed(7))
                                                 .style(ui::fill_box(st.colour, 3.5f));
  tk::Flex name = tk::row({label(ui::truncate_chars(m.name, 22), 12.5f, p.text).wrapping(tk::Wrapping::None)})
                      .spacing(6)
                      .align_items(Align::Centre);
  if (current) {
    name.push(tk::container(label(T(language, K::CurrentSession), 9, p.teal).wrapping(tk::Wrapping::None))
                  .padding(tk::Padding(1, 6))
                  .style(ui::fill_box(p.teal, 4, 0.14f)));
  }
  Element text = tk::column({name, tk::row({label(T(language, st.label), 10.5f, st.colour)}).spacing(4)}).spacing(3);
  const bool pressable = !current && listed(app, m.id) != nullptr;
  const ui::Palette pal = p;
  auto card = tk::button(tk::container(tk::row({marker, text, tk::horizontal_space()})
                                           .spacing(9)
                                           .align_items(Align::Centre)
                                           .width(Length::fill()))
                             .padding(10)
                             .width(Length::fill()))
                  .padding(0)
                  .width(Length::fill())
                  .style([pal, current, pressable](const tk::Theme&, tk::ButtonStatus s) {
                    tk::ButtonStyle b;
                    b.background = pressable && s == tk::ButtonStatus::Hovered ? pal.sunken : pal.hover;
                    b.border = tk::Border::rounded(10).with(current ? pal.teal : pal.border, 1);
                    b.text_color = pal.text;
                    return b;
                  });
  if (pressable) card.on_press(root::M(msg::SessionOpen(m.id)));
  return card;
}

std::string joined_texts(const json& array) {
  std::string out;
  for (const auto& v : array) {
    if (!v.is_string()) continue;
    if (!out.empty()) out += ", ";
    out += v.get<std::string>();
  }
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

Element task_card(const AppsView& app, const ui::Palette& p, ui::UiLanguage language, const json& task) {
  const std::string id = json_optional_string(task, "id").value_or("");
  const std::string subject = json_optional_string(task, "subject").value_or("");
  const std::string description = json_optional_string(task, "description").value_or("");
  const std::string status = json_optional_string(task, "status").value_or("pending");
  const bool expanded = app.expanded_agents.count(id) != 0;
  ui::UiTextKey key = K::Pending;
  tk::Color colour = p.faint;
  if (status == "in_progress")
    key = K::InProgress, colour = p.amber;
  else if (status == "completed")
    key = K::CompletedApps, colour = p.green;
  else if (status == "deleted")
    key = K::Deleted;
  Element head =
      tk::row(
          {label(ui::truncate_chars(subject, 60), 12.5f, p.text).wrapping(tk::Wrapping::None), tk::horizontal_space(),
           tk::container(tk::column()).width(Length::fixed(6)).height(Length::fixed(6)).style(ui::fill_box(colour, 3)),
           label(T(language, key), 10, colour).wrapping(tk::Wrapping::None)})
          .spacing(6)
          .align_items(Align::Centre)
          .width(Length::fill());
  Element body = label(expanded ? description : ui::truncate_chars(description, 90), 11, p.muted)
                     .width(Length::fill())
                     .wrapping(tk::Wrapping::WordOrGlyph);
  tk::Flex detail = tk::row({label(id, 9.5f, p.faint).font(tk::Font::mono()).wrapping(tk::Wrapping::None)})
                        .spacing(10)
                        .align_items(Align::Centre)
                        .width(Length::fill());
  if (auto owner = json_optional_string(task, "ownerName"))
    detail.push(label(fmt::format("{}: {}", T(language, K::Owner), *owner), 9.5f, p.faint));
  if (const json* scopes = json_member(task, "writeScopes"); scopes && scopes->is_array()) {
    std::string value = joined_texts(*scopes);
    bool any_text = false;
    for (const auto& v : *scopes) any_text = any_text || v.is_string();
    if (any_text)
      detail.push(
          label(fmt::format("{}: {}", T(language, K::WriteScope), ui::truncate_chars(value, 46)), 9.5f, p.faint));
  }
  if (const json* blocked = json_member(task, "blockedBy"); blocked && blocked->is_array() && !blocked->empty())
    detail.push(label(fmt::format("{}: {}", T(language, K::BlockedBy), joined_texts(*blocked)), 9.5f, p.amber));
  detail.push(tk::horizontal_space());
  if (char_count(description) > 90 || expanded) {
    detail.push(ghost_text_button(p, T(language, expanded ? K::Collapse : K::Expand), 9.5f, p.faint, 2,
                                  msg::AgentExpandToggle(id), 6));
  }
  return tk::container(tk::column({head, body, detail}).spacing(7).width(Length::fill()))
      .padding(12)
      .width(Length::fill())
      .style(ui::panel_box(p.surface, p.border, 10));
}

}  // namespace

Element view_agent_team_panel(const AppsView& app) {
  const auto& p = ui::palette_for(app.appearance == 1);
  const ui::UiLanguage language = app.ui_language;
  const json* team = agent_team_of(app.session_model);
  const std::vector<Member> members = team_members(app, team);
  tk::Flex col = tk::column().spacing(14).width(Length::fill());
  if (!members.empty()) {
    col.push(team_section_header(p, T(language, K::Members), members.size()));
    tk::Flex grid = tk::column().spacing(8).width(Length::fill());
    for (std::size_t i = 0; i < members.size(); i += 2) {
      tk::Flex row = tk::row({member_card(app, p, language, members[i])})
                         .spacing(8)
                         .align_items(Align::Start)
                         .width(Length::fill());
      if (i + 1 < members.size()) row.push(member_card(app, p, language, members[i + 1]));
      grid.push(row);
    }
    col.push(grid);
  } else {
    col.push(label(T(language, agent_team_shown(team) ? K::NoSubagentSessions : K::NoAgentTeamSession), 11, p.faint));
  }
  const json* tasks = team ? json_member(*team, "tasks") : nullptr;
  const std::size_t count = tasks && tasks->is_array() ? tasks->size() : 0;
  col.push(team_section_header(p, T(language, K::SharedTasks), count));
  if (count == 0) {
    col.push(label(T(language, K::NoSharedTasksYet), 11, p.faint));
  } else {
    tk::Flex list = tk::column().spacing(8).width(Length::fill());
    for (const auto& t : *tasks) list.push(task_card(app, p, language, t));
    col.push(list);
  }
  return col;
}

std::optional<tk::Element> view_agent_team_popover(const AppsSlice&, const ViewFacts& facts) {
  return view_agent_team_panel(facts.root);
}

}  // namespace veknative::app
