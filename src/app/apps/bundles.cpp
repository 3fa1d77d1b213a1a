// The bundle table and the rules the plugins page derives from it.
#include "app/apps/bundles.hpp"

#include <algorithm>
#include <array>

#include "base/locale.hpp"
#include "base/text.hpp"

namespace veknative::app::apps {

namespace {

struct BundleRow {
  std::string_view name;
  std::uint8_t rank;
  bool experimental;    // carries the "Experimental" badge
  bool catalogue_only;  // listed only while enabled
};

// The maker's packages. Ranks 0 to 3 and 5 to 13 are the experimental bundles, 14 and 15 the
// adapters that run outside coding agents as subagents. Which bundles are listed at all is the
// wire layer's rule (it knows the Host's own packages).
constexpr std::array<BundleRow, 15> kBundles{{
    {"@vek-host/plugin-agent-team", 0, true, false},
    {"@vek-host/plugin-subagent-tools", 1, true, false},
    {"@vek-host/plugin-session-search", 2, true, false},
    {"@vek-host/plugin-worktree-manager", 3, true, false},
    {"@vek-host/plugin-voice-input", 5, true, true},
    {"@vek-host/plugin-plugin-market", 6, true, true},
    {"@vek-host/plugin-auto-review", 7, true, true},
    {"@vek-host/plugin-tolvik-runner", 8, true, true},
    {"@vek-host/plugin-terminal-sessions", 9, true, true},
    {"@vek-host/plugin-cua-desktop-control", 10, true, true},
    {"@vek-host/plugin-session-titles", 11, true, true},
    {"@vek-host/plugin-personalized-prompts", 12, true, true},
    {"@vek-host/plugin-cot-inspector", 13, true, true},
    {"@vek-host/adapter-codex-subagent", 14, false, true},
    {"@vek-host/adapter-claude-code-subagent", 15, false, true},
}};

const BundleRow* find_row(std::string_view name) {
  for (const auto& row : kBundles)
    if (row.name == name) return &row;
  return nullptr;
}

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode(s)); }

template <typename Value>
struct NamePart {
  std::string_view part;
  Value value;
};

template <typename Value>
Value first_part(std::string_view name, std::initializer_list<NamePart<Value>> table, Value otherwise) {
  for (const auto& row : table)
    if (name.find(row.part) != std::string_view::npos) return row.value;
  return otherwise;
}

}  // namespace

std::uint8_t plugin_bundle_rank(std::string_view name) {
  const BundleRow* row = find_row(name);
  return row ? row->rank : kUnrankedBundle;
}

bool is_experimental_bundle(std::string_view name) {
  const BundleRow* row = find_row(name);
  return row && row->experimental;
}

bool is_catalogue_only_bundle(std::string_view name) {
  const BundleRow* row = find_row(name);
  return row && row->catalogue_only;
}

bool bundle_is_listed(const vek::wire::BundleInfo& b) { return vek::wire::bundle_listed(b); }

bool bundle_is_visible(const vek::wire::BundleInfo& b) { return !is_catalogue_only_bundle(b.name) || b.enabled; }

BundleLists plugin_bundle_lists(const std::vector<vek::wire::BundleInfo>& bundles) {
  BundleLists out;
  for (const auto& b : bundles) {
    if (!bundle_is_listed(b)) continue;
    (b.official ? out.official : out.others).push_back(&b);
  }
  std::stable_sort(out.official.begin(), out.official.end(), [](const auto* a, const auto* b) {
    return plugin_bundle_rank(a->name) < plugin_bundle_rank(b->name);
  });
  for (const auto* b : out.official) {
    if (bundle_is_visible(*b))
      out.shown_official.push_back(b);
    else
      out.more = true;
  }
  return out;
}

std::string localized_text_pick(const vek::wire::LocalizedText& text, std::string_view language) {
  if (const auto* literal = text.literal()) return *literal;
  const std::string* picked = base::pick_translation(*text.translations(), language);
  return picked ? *picked : std::string();
}

std::string bundle_title(const vek::wire::BundleInfo& b, std::string_view language) {
  if (b.meta && b.meta->title) {
    std::string t = trimmed(localized_text_pick(*b.meta->title, language));
    if (!t.empty()) return t;
  }
  return b.name;
}

std::string bundle_description(const vek::wire::BundleInfo& b, std::string_view language) {
  // A meta description, even an empty one, stands in for the bundle's own.
  if (b.meta && b.meta->description) return trimmed(localized_text_pick(*b.meta->description, language));
  return b.description ? trimmed(*b.description) : std::string();
}

ui::IconKind bundle_icon(std::string_view name) {
  using enum ui::IconKind;
  return first_part(name,
                    {{"agent-team", People},
                     {"subagent", People},
                     {"voice", Microphone},
                     {"plugin-market", Cube},
                     {"auto-review", Shield},
                     {"session-search", Search},
                     {"tolvik", CircleArrow},
                     {"terminal", Terminal},
                     {"cua", Monitor},
                     {"worktree", Branch},
                     {"titles", Pencil},
                     {"personalized", Sparkle},
                     {"badge", Bolt},
                     {"inspector", Gauge},
                     {"cot", File}},
                    Cube);
}

std::uint8_t bundle_tone(std::string_view name) {
  return first_part<std::uint8_t>(name,
                                  {{"agent-team", 0},
                                   {"subagent", 0},
                                   {"session-search", 0},
                                   {"voice", 1},
                                   {"worktree", 1},
                                   {"plugin-market", 2},
                                   {"cua", 2},
                                   {"inspector", 2},
                                   {"tolvik", 4},
                                   {"personalized", 4}},
                                  3);
}

}  // namespace veknative::app::apps
