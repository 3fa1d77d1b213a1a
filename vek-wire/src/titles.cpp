#include "vek/wire/titles.hpp"

#include <algorithm>
#include <utility>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace vek::wire {

using nlohmann::json;

std::string title_from_values(const SessionSummary& session) {
  if (session.title_override && !session.title_override->empty()) return *session.title_override;
  if (session.projections && session.projections->is_object()) {
    auto values = session.projections->find("values");
    if (values != session.projections->end() && values->is_object()) {
      auto title = values->find("title");
      if (title != values->end()) {
        if (title->is_string()) {
          const auto& t = title->get_ref<const std::string&>();
          if (!t.empty()) return t;
        } else if (title->is_object()) {
          auto inner = title->find("title");
          if (inner != title->end() && inner->is_string()) {
            const auto& t = inner->get_ref<const std::string&>();
            if (!t.empty()) return t;
          }
        }
      }
    }
  }
  const std::string& id = session.session_id;
  return "Session " + id.substr(0, id.find('-'));
}

std::optional<SettingsLocation> provider_settings_location(const std::vector<ConfigurableProvider>& configurable) {
  auto under_providers = [](const ConfigurableProvider& p) {
    return !p.settings_path.empty() && p.settings_path.front() == "providers";
  };
  auto it = std::find_if(configurable.begin(), configurable.end(),
                         [&](const auto& p) { return under_providers(p) && p.settings_ns == "llm-pi-ai"; });
  if (it == configurable.end()) {
    it = std::find_if(configurable.begin(), configurable.end(), under_providers);
  }
  if (it == configurable.end()) return std::nullopt;
  return SettingsLocation{it->settings_ns, it->settings_path};
}

bool contains_provider_id(const std::vector<LlmProviderInfo>& providers, std::string_view id) {
  return std::any_of(providers.begin(), providers.end(), [&](const LlmProviderInfo& p) { return p.id == id; });
}

namespace {

using Pinned = std::unordered_map<std::string_view, std::size_t>;

// Pinned sessions first in the pinned list's order; the rest keep their order.
void sort_by_pins(std::vector<const SessionSummary*>& list, const Pinned& pinned) {
  if (pinned.empty()) return;
  auto rank = [&](const SessionSummary* s) {
    auto it = pinned.find(s->session_id);
    return it == pinned.end() ? std::numeric_limits<std::size_t>::max() : it->second;
  };
  std::stable_sort(list.begin(), list.end(), [&](const auto* a, const auto* b) { return rank(a) < rank(b); });
}

// Places every fork directly after its parent (and the parent's earlier forks) when the parent is
// in the list; sessions whose parents form a cycle end up at the end in list order; a session
// listed twice stands once. Iterative, so that long fork chains cannot exhaust the stack.
std::vector<const SessionSummary*> arrange_fork_tree(std::vector<const SessionSummary*> list, bool may_repeat) {
  // A list without forks, each session once, stands as it is.
  if (!may_repeat &&
      std::none_of(list.begin(), list.end(), [](const SessionSummary* s) { return s->parent_session_id.has_value(); }))
    return list;
  std::unordered_set<std::string_view> ids;
  for (const auto* s : list) ids.insert(s->session_id);
  std::unordered_map<std::string_view, std::vector<std::size_t>> children;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i]->parent_session_id) children[*list[i]->parent_session_id].push_back(i);
  }

  std::vector<const SessionSummary*> out;
  out.reserve(list.size());
  std::unordered_set<std::string_view> visited;
  struct Frame {
    const std::vector<std::size_t>* kids;
    std::size_t next;
  };
  std::vector<Frame> stack;
  static const std::vector<std::size_t> kNone;
  auto kids_of = [&](std::size_t i) {
    auto it = children.find(list[i]->session_id);
    return it == children.end() ? &kNone : &it->second;
  };
  auto visit = [&](std::size_t root) {
    if (!visited.insert(list[root]->session_id).second) return;
    out.push_back(list[root]);
    stack.push_back({kids_of(root), 0});
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next >= f.kids->size()) {
        stack.pop_back();
        continue;
      }
      const std::size_t c = (*f.kids)[f.next++];
      if (!visited.insert(list[c]->session_id).second) continue;
      out.push_back(list[c]);
      stack.push_back({kids_of(c), 0});
    }
  };

  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& parent = list[i]->parent_session_id;
    if (parent && ids.count(*parent)) continue;
    visit(i);
  }
  for (std::size_t i = 0; i < list.size(); ++i) visit(i);
  return out;
}

}  // namespace

std::vector<SidebarGroupRefs> group_session_refs_for_sidebar(const std::vector<SessionSummary>& sessions,
                                                             const std::vector<std::string>& archived_ids,
                                                             const std::vector<std::string>& pinned_ids,
                                                             const std::vector<WorkspaceView>& workspaces,
                                                             bool show_archived) {
  // Each listed session's place in the list by its id (a later duplicate wins), and whether a
  // workspace lists it, by that place: a long list is looked up once per id, not again per pass.
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(sessions.size());
  for (std::size_t i = 0; i < sessions.size(); ++i) index[sessions[i].session_id] = i;
  const bool duplicates = index.size() != sessions.size();
  std::vector<char> assigned(sessions.size(), 0);
  const std::unordered_set<std::string_view> archived(archived_ids.begin(), archived_ids.end());
  const auto is_archived = [&](std::string_view id) { return !archived.empty() && archived.count(id) > 0; };
  Pinned pinned;
  for (std::size_t i = 0; i < pinned_ids.size(); ++i) pinned.emplace(pinned_ids[i], i);

  std::vector<SidebarGroupRefs> groups;
  for (const auto& ws : workspaces) {
    std::vector<const SessionSummary*> taken;
    bool may_repeat = false;  // listed twice here, or in an earlier workspace too
    for (const auto& id : ws.session_ids) {
      const auto it = index.find(id);
      if (it == index.end()) continue;  // a session the list does not hold
      may_repeat = std::exchange(assigned[it->second], char{1}) || may_repeat;
      if (!show_archived && is_archived(id)) continue;
      taken.push_back(&sessions[it->second]);
    }
    if (taken.empty()) continue;
    sort_by_pins(taken, pinned);
    groups.push_back({ws.workspace_id, ws.title, arrange_fork_tree(std::move(taken), may_repeat)});
  }

  // The sessions of the list, each id once (the index's summary), whose place passes `keep`.
  auto take_from_list = [&](auto keep) {
    std::vector<const SessionSummary*> taken;
    std::unordered_set<std::string_view> seen;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      const std::string& id = sessions[i].session_id;
      const std::size_t at = duplicates ? index.at(id) : i;
      if (!keep(at, id) || (duplicates && !seen.insert(id).second)) continue;
      taken.push_back(&sessions[at]);
    }
    return taken;
  };

  auto others = take_from_list(
      [&](std::size_t at, const std::string& id) { return !assigned[at] && (show_archived || !is_archived(id)); });
  if (!others.empty()) {
    sort_by_pins(others, pinned);
    groups.push_back({std::nullopt, std::string(kOtherSessionsTitle), arrange_fork_tree(std::move(others), false)});
  }

  if (show_archived) {
    auto arch = take_from_list([&](std::size_t, const std::string& id) { return is_archived(id); });
    if (!arch.empty()) {
      // Newest first; a NaN time (never sent by the Host) sorts last instead of breaking the sort.
      auto when = [](const SessionSummary* s) {
        return std::isnan(s->updated_at) ? -std::numeric_limits<double>::infinity() : s->updated_at;
      };
      std::stable_sort(arch.begin(), arch.end(), [&](const auto* a, const auto* b) { return when(a) > when(b); });
      groups.push_back({std::nullopt, std::string(kArchivedTitle), std::move(arch)});
    }
  }
  return groups;
}

std::vector<SidebarGroup> group_sessions_for_sidebar(const std::vector<SessionSummary>& sessions,
                                                     const std::vector<std::string>& archived_ids,
                                                     const std::vector<std::string>& pinned_ids,
                                                     const std::vector<WorkspaceView>& workspaces, bool show_archived) {
  std::vector<SidebarGroup> out;
  for (auto& g : group_session_refs_for_sidebar(sessions, archived_ids, pinned_ids, workspaces, show_archived)) {
    SidebarGroup copy{std::move(g.workspace_id), std::move(g.title), {}};
    copy.sessions.reserve(g.sessions.size());
    for (const auto* s : g.sessions) copy.sessions.push_back(*s);
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace vek::wire
