// What the window takes of the features besides their messages, gathered from their feature.def
// lists (core/entries.hpp, core/key_answers.hpp): the answers to Escape and to the keys in rank order, the layers over
// the window's body and over the whole window, the views in their places (the side panes, the rail's section, the
// popover slot's members), the menu bar's entries, the apps surface's pages and tiles. Each table is built once, when
// the program is compiled; two answers of one rank, two entries of one place, or one command with two labels are
// refused here, whichever folders they come from.
#include "app/app.hpp"
#include "app/core/apps_page.hpp"
#include "app/core/entries.hpp"
#include "app/core/key_answers.hpp"
#include "app/core/entry_tables.hpp"
#include "app/registry/updates.hpp"

#include <string_view>
#include <utility>

namespace veknative::app {

namespace {

#define VEK_FEATURE_RECORD(Record, member)
#define VEK_FEATURE_HANDLERS(list)

// Each Escape answer calls its feature's function on the App's member its list names, and names
// the layer it closes; its place in the order is found below.
#define VEK_ESCAPE_ENTRY(stack, layer, depth, member, fn) \
  EscapeEntry{0, \
              #fn, \
              [](App& app, const EscapeFacts& facts) { return VEK_FEATURE_NS::fn(app.member, app.overlay, facts); }, \
              EscapeStack::stack, \
              #layer, \
              depth},
constexpr EscapeEntry kDeclaredEscapes[] = {
#define VEK_FEATURE_ESCAPES(list) list(VEK_ESCAPE_ENTRY)
#include "app/registry/features.def"
#undef VEK_FEATURE_ESCAPES
};
#undef VEK_ESCAPE_ENTRY

// Each key answer calls its feature's function on the App's member its list names.
#define VEK_KEY_ENTRY(rank, member, fn) \
  KeyEntry{rank, #fn, [](App& app, const KeyPress& press, KeyContext& context) { \
             return VEK_FEATURE_NS::fn(app.member, press, context); \
           }},
constexpr KeyEntry kDeclaredKeys[] = {
#define VEK_FEATURE_KEYS(list) list(VEK_KEY_ENTRY)
#include "app/registry/features.def"
#undef VEK_FEATURE_KEYS
};
#undef VEK_KEY_ENTRY

// Each layer calls its feature's view on the App's member its list names.
#define VEK_LAYER_ENTRY(rank, member, fn) \
  BodyLayer{rank, #fn, [](const App& app, const ViewFacts& facts, const toolkit::Element& base) { \
              return fn(app.member, facts, base); \
            }},
constexpr BodyLayer kDeclaredLayers[] = {
#define VEK_FEATURE_LAYERS(list) list(VEK_LAYER_ENTRY)
#include "app/registry/features.def"
#undef VEK_FEATURE_LAYERS
};
#undef VEK_LAYER_ENTRY

// Each top layer calls its feature's view on the App's member its list names.
#define VEK_TOP_LAYER_ENTRY(rank, member, fn) \
  TopLayer{rank, #fn, [](const App& app, const ViewFacts& facts) { return fn(app.member, facts); }},
constexpr TopLayer kDeclaredTopLayers[] = {
#define VEK_FEATURE_TOP_LAYERS(list) list(VEK_TOP_LAYER_ENTRY)
#include "app/registry/features.def"
#undef VEK_FEATURE_TOP_LAYERS
};
#undef VEK_TOP_LAYER_ENTRY

// Each placed view calls its feature's view and height on the App's member its list names.
#define VEK_VIEW_ENTRY(place, rank, member, fn, height) \
  PlacedView{place, rank, #fn, [](const App& app, const ViewFacts& facts) { return fn(app.member, facts); }, \
             [](const App& app, const ViewFacts& facts) -> float { return height(app.member, facts); }},
constexpr PlacedView kDeclaredViews[] = {
#define VEK_FEATURE_VIEWS(list) list(VEK_VIEW_ENTRY)
#include "app/registry/features.def"
#undef VEK_FEATURE_VIEWS
};
#undef VEK_VIEW_ENTRY

// Each page of the apps surface calls its feature's view on the App's member its list names, and
// loads by its feature's function.
#define VEK_PAGE_ENTRY(page, member, fn, data, load) \
  AppsPageView{page, #fn, [](const App& app, const ViewFacts& facts) { return fn(app.member, facts); }, data, load},
constexpr AppsPageView kDeclaredPages[] = {
#define VEK_FEATURE_PAGES(list) list(VEK_PAGE_ENTRY)
#include "app/registry/features.def"
#undef VEK_FEATURE_PAGES
};
#undef VEK_PAGE_ENTRY

#define VEK_MENU_ENTRY(menu, place, command, label, message) \
  MenuCommand{menu, place, command, label, [] { return Message(message); }, #message},
constexpr MenuCommand kDeclaredMenu[] = {
#define VEK_FEATURE_MENU(list) list(VEK_MENU_ENTRY)
#include "app/registry/features.def"
#undef VEK_FEATURE_MENU
};
#undef VEK_MENU_ENTRY

#define VEK_APPS_ENTRY(place, page, label, icon, message) \
  AppsTile{place, page, label, icon, [] { return Message(message); }, #message},
constexpr AppsTile kDeclaredTiles[] = {
#define VEK_FEATURE_APPS(list) list(VEK_APPS_ENTRY)
#include "app/registry/features.def"
#undef VEK_FEATURE_APPS
};
#undef VEK_APPS_ENTRY

#undef VEK_FEATURE_HANDLERS
#undef VEK_FEATURE_RECORD

using entry_tables::Clash;
using entry_tables::clash_key;
using entry_tables::clash_name;
using entry_tables::ordered;

// Refuses an ordered table two of whose entries share a key, naming the rule, both entries and the key.
#define VEK_REFUSE_SHARED_KEY(rule, order, key, name) \
  static_assert( \
      sizeof(Clash<rule, clash_name(order, key, name, 0), clash_name(order, key, name, 1), clash_key(order, key)>) > \
      0)
constexpr auto named = [](const auto& e) { return e.name; };

constexpr auto key_rank = [](const KeyEntry& e) { return e.rank; };
constexpr auto kKeyOrder = ordered(kDeclaredKeys, key_rank);
VEK_REFUSE_SHARED_KEY("two key answers share a rank", kKeyOrder, key_rank, named);

constexpr auto layer_rank = [](const BodyLayer& e) { return e.rank; };
constexpr auto kLayerOrder = ordered(kDeclaredLayers, layer_rank);
VEK_REFUSE_SHARED_KEY("two body layers share a rank", kLayerOrder, layer_rank, named);

constexpr auto top_layer_rank = [](const TopLayer& e) { return e.rank; };
constexpr auto kTopLayerOrder = ordered(kDeclaredTopLayers, top_layer_rank);
VEK_REFUSE_SHARED_KEY("two top layers share a rank", kTopLayerOrder, top_layer_rank, named);

constexpr auto view_place = [](const PlacedView& e) { return static_cast<int>(e.place) * 256 + e.rank; };
constexpr auto kViewOrder = ordered(kDeclaredViews, view_place);
VEK_REFUSE_SHARED_KEY("two views share a place and a rank (the place times 256 plus the rank)", kViewOrder, view_place,
                      named);

// Escape asks the answers in the order the root stacks the layers they close, topmost first:
// the layers over the whole window (the highest rank lies over the rest), the body's layer (the
// first open one by rank is the one drawn), the popover slot's member, then the base's side pane,
// the rail's files mode and the rest of the base. Inside one layer the deepest part closes first;
// answers of one layer and depth keep their declared order.
constexpr int position_in(std::span<const TopLayer> layers, std::string_view name) {
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (name == layers[i].name) return static_cast<int>(layers.size() - 1 - i);
  return -1;
}
constexpr int position_in(std::span<const BodyLayer> layers, std::string_view name) {
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (name == layers[i].name) return static_cast<int>(i);
  return -1;
}
constexpr int position_in(std::span<const PlacedView> views, ViewPlace place, std::string_view name) {
  for (const PlacedView& v : views)
    if (v.place == place && name == v.name) return v.rank;
  return -1;
}
// The popover slot's members the root draws itself come after the registered ones.
constexpr int kRootPopoverMember = 255;
constexpr int layer_position(const EscapeEntry& e) {
  switch (e.stack) {
    case EscapeStack::TopLayer: return position_in(std::span<const TopLayer>(kTopLayerOrder), e.layer);
    case EscapeStack::BodyLayer: return position_in(std::span<const BodyLayer>(kLayerOrder), e.layer);
    case EscapeStack::Popover: {
      const int member = position_in(kViewOrder, ViewPlace::Popover, e.layer);
      return member < 0 ? kRootPopoverMember : member;
    }
    case EscapeStack::SidePane: return position_in(kViewOrder, ViewPlace::SidePane, e.layer);
    case EscapeStack::RailSection: return position_in(kViewOrder, ViewPlace::RailSection, e.layer);
    case EscapeStack::Base: return 0;
  }
  return -1;
}
constexpr bool every_layer_registered(std::span<const EscapeEntry> entries) {
  for (const EscapeEntry& e : entries)
    if (layer_position(e) < 0 || e.depth < 0 || e.depth > 9) return false;
  return true;
}
static_assert(every_layer_registered(kDeclaredEscapes), "an Escape answer names a layer no feature registered");

constexpr auto kEscapeOrder = [] {
  std::array<EscapeEntry, std::size(kDeclaredEscapes)> order{};
  std::copy(std::begin(kDeclaredEscapes), std::end(kDeclaredEscapes), order.begin());
  const auto key = [](const EscapeEntry& e, int declared) {
    return ((static_cast<long long>(e.stack) * 1000 + layer_position(e)) * 10 + (9 - e.depth)) * 1000 + declared;
  };
  std::array<long long, std::size(kDeclaredEscapes)> keys{};
  for (std::size_t i = 0; i < order.size(); ++i) keys[i] = key(order[i], static_cast<int>(i));
  // Sorted by the key, then numbered in that order.
  for (std::size_t i = 1; i < order.size(); ++i)
    for (std::size_t j = i; j > 0 && keys[j - 1] > keys[j]; --j) {
      std::swap(keys[j - 1], keys[j]);
      std::swap(order[j - 1], order[j]);
    }
  for (std::size_t i = 0; i < order.size(); ++i) order[i].rank = static_cast<int>(i);
  return order;
}();

constexpr auto menu_place = [](const MenuCommand& e) { return e.menu * 256 + e.place; };
constexpr auto kMenuOrder = ordered(kDeclaredMenu, menu_place);
VEK_REFUSE_SHARED_KEY("two menu entries share a place (the menu times 256 plus the place)", kMenuOrder, menu_place,
                      named);

// A command stands in more than one menu (closing the window) with one label and one message.
constexpr bool one_label_per_command(const std::array<MenuCommand, std::size(kDeclaredMenu)>& order) {
  for (const MenuCommand& a : order)
    for (const MenuCommand& b : order)
      if (a.command == b.command && a.command != kMenuHint && a.label != b.label) return false;
  return true;
}
static_assert(one_label_per_command(kMenuOrder), "one menu command registered with two labels");

constexpr auto page_of = [](const AppsPageView& e) { return static_cast<int>(e.page); };
constexpr auto kPageOrder = ordered(kDeclaredPages, page_of);
VEK_REFUSE_SHARED_KEY("two apps pages of one page", kPageOrder, page_of, named);

constexpr auto tile_place = [](const AppsTile& e) { return e.place; };
constexpr auto kTileOrder = ordered(kDeclaredTiles, tile_place);
VEK_REFUSE_SHARED_KEY("two apps tiles share a place", kTileOrder, tile_place, named);

}  // namespace

std::span<const EscapeEntry> escape_order() { return kEscapeOrder; }
std::span<const KeyEntry> key_order() { return kKeyOrder; }
std::span<const BodyLayer> body_layers() { return kLayerOrder; }
std::span<const TopLayer> top_layers() { return kTopLayerOrder; }
std::span<const PlacedView> placed_views(ViewPlace place) {
  const auto first =
      std::find_if(kViewOrder.begin(), kViewOrder.end(), [place](const PlacedView& v) { return v.place == place; });
  const auto last = std::find_if(first, kViewOrder.end(), [place](const PlacedView& v) { return v.place != place; });
  return {first, last};
}
const PlacedView* placed_view(ViewPlace place, int rank) {
  for (const PlacedView& v : placed_views(place))
    if (v.rank == rank) return &v;
  return nullptr;
}
std::span<const MenuCommand> menu_commands() { return kMenuOrder; }
std::span<const AppsTile> apps_tiles() { return kTileOrder; }
std::span<const AppsPageView> apps_pages() { return kPageOrder; }
const AppsPageView* apps_page_view(AppsPage page) {
  for (const AppsPageView& v : kPageOrder)
    if (v.page == page) return &v;
  return nullptr;
}

}  // namespace veknative::app
