// What the window takes of each feature besides its messages, registered by the feature itself:
// its answers to the Escape key, the layers it draws over the window's body, its entries in the
// menu bar's menus and its tiles on the apps surface's rail. A feature declares them in its
// update_entries.hpp as lists,
// `#define VEK_<NAME>_ESCAPES(X) X(stack, layer, depth, record member, function)`,
// `#define VEK_<NAME>_LAYERS(X) X(rank, record member, qualified view function)`,
// `#define VEK_<NAME>_TOP_LAYERS(X) X(rank, record member, qualified view function)`,
// `#define VEK_<NAME>_VIEWS(X) X(place, rank, record member, qualified view, qualified height)`,
// `#define VEK_<NAME>_PAGES(X) X(page, record member, qualified view, PageData, qualified load)`,
// `#define VEK_<NAME>_MENU(X) X(menu, place, command, label, message)` and
// `#define VEK_<NAME>_APPS(X) X(place, page, label, icon, message)`, and names each list in its
// feature.def (`VEK_FEATURE_ESCAPES(list)`, `VEK_FEATURE_LAYERS(list)`,
// `VEK_FEATURE_TOP_LAYERS(list)`, `VEK_FEATURE_VIEWS(list)`, `VEK_FEATURE_PAGES(list)`,
// `VEK_FEATURE_MENU(list)`, `VEK_FEATURE_APPS(list)`, each inside an `#ifdef` of its macro, with the Escape answers'
// namespace as VEK_FEATURE_NS); the
// build gathers the lists (feature_entries.cpp), and two of one rank or place, one command with
// two labels, or an Escape answer naming a layer no list registers, are a build error.
//
// The answers to the keys are registered the same way (`VEK_<NAME>_KEYS`, `VEK_FEATURE_KEYS`);
// their forms are core/key_answers.hpp's.
//
// Escape: the window asks the answers topmost first; the first that has something open answers.
// An answer names the layer it closes (`stack`, the `layer` as its table registers it, and the
// `depth` of a part inside it, EscapeStack below) and the build orders the answers by where the
// root draws those layers: a layer over the whole window above the body's layer, that above the
// popover slot, that above the base. An answer takes its feature's record, the window's overlay
// slot and the facts below: `EscapeAnswer fn(Record&, OverlaySlot&, const EscapeFacts&)`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/core/message.hpp"
#include "app/core/named_values.hpp"
#include "app/core/overlay.hpp"
#include "ui/icon_kind.hpp"
#include "ui/text_keys.hpp"

namespace veknative::toolkit {
class Element;
}

namespace veknative::app {

class App;
struct ViewFacts;

// A feature's answer: nothing of its is open (Escape asks the next answer), or it was open and
// Escape stops here: closed in place, closing by the message given (posted), or staying open (a
// change on its way keeps it).
struct EscapeAnswer {
  bool taken = false;
  std::optional<Message> message;
  static EscapeAnswer not_open() { return {}; }
  static EscapeAnswer closed() { return {true, std::nullopt}; }
  static EscapeAnswer stays() { return {true, std::nullopt}; }
  static EscapeAnswer by(Message message) { return {true, std::move(message)}; }
  // Closed in place when `closed`, else not open.
  static EscapeAnswer closed_if(bool closed) { return {closed, std::nullopt}; }
};

// What an answer reads besides its own record and the overlay slot.
struct EscapeFacts {
  std::uint8_t settings_section = 0;  // the page the settings dialog shows
  bool side_panel_picture = false;    // the files pane shows a picture
};

// Closes through the close message; while that message has no handler yet, `fallback` closes it
// here so that Escape never leaves it standing.
template <class Fallback>
EscapeAnswer close_by(Message message, Fallback fallback) {
  if (is_unbuilt_kind(message.kind())) {
    fallback();
    return EscapeAnswer::closed();
  }
  return EscapeAnswer::by(std::move(message));
}

// The overlay slot's kind closes by its message.
template <class Overlay>
EscapeAnswer overlay_answer(const OverlaySlot& slot, Message message) {
  if (!overlay_is<Overlay>(slot)) return EscapeAnswer::not_open();
  return EscapeAnswer::by(std::move(message));
}

// The same, closed in place while the message has no handler.
template <class Overlay>
EscapeAnswer close_overlay_by(OverlaySlot& slot, Message message) {
  if (!overlay_is<Overlay>(slot)) return EscapeAnswer::not_open();
  return close_by(std::move(message), [&] { slot.reset(); });
}

// Where the thing an Escape answer closes lies in the window's stack, topmost first: a layer over
// the whole window (TopLayer; a higher rank lies over a lower), a layer over the body (BodyLayer;
// the first open one by rank is the one drawn), a member of the popover slot (Popover; one at a
// time, drawn while no body layer is), a side pane, the rail's files mode, and the rest of the base
// the root lays out itself (Base: the rail's list, the session area). The layer is named as its
// table registers it (core/entries.hpp's layer and view lists); a Popover names a registered
// member or one the root draws itself, a Base part is named freely. Parts inside one layer close
// before it, the deepest first; answers of one layer and depth are asked in declared order.
enum class EscapeStack : std::uint8_t { TopLayer, BodyLayer, Popover, SidePane, RailSection, Base };

// One declared answer as the App registers it: its place in the window's order (derived from its
// layer), its function's name, the call of it on the App's records and the layer it closes.
struct EscapeEntry {
  int rank = 0;
  const char* name = "";
  EscapeAnswer (*answer)(App& app, const EscapeFacts& facts) = nullptr;
  EscapeStack stack = EscapeStack::Base;
  const char* layer = "";
  int depth = 0;
};

// The declared answers in the window's order, topmost first, as the build gathered them.
std::span<const EscapeEntry> escape_order();

// A layer a feature draws over the window's body while it has one open (a dialog or a card with
// its backdrop, a panel, a popup): the view takes its record, the frame's facts and the body under
// it, and gives nothing while nothing is open. The root draws the first open one by rank, lowest
// first, over the popover slot.
struct BodyLayer {
  int rank = 0;
  const char* name = "";
  std::optional<toolkit::Element> (*view)(const App& app, const ViewFacts& facts,
                                          const toolkit::Element& base) = nullptr;
};
// The declared layers, by rank.
std::span<const BodyLayer> body_layers();

// A layer a feature draws over the whole window card, title bar and body alike, while it has one
// open (a full-window reader, the picture viewer, a hint, a dialog): the view takes its record and
// the frame's facts and gives nothing while nothing is open. The root stacks every open one by
// rank, lowest first, so a higher rank lies over a lower one.
struct TopLayer {
  int rank = 0;
  const char* name = "";
  std::optional<toolkit::Element> (*view)(const App& app, const ViewFacts& facts) = nullptr;
};
// The declared top layers, by rank.
std::span<const TopLayer> top_layers();

// Where a view of a feature stands in the window the root lays out. The root places the views of
// one place against the rest of the window; the feature draws them.
enum class ViewPlace : std::uint8_t {
  SidePane = 0,     // beside the session: the first open one by rank
  RailSection = 1,  // the left rail's files mode, in place of the session list: the first open one
  Popover = 2,      // a member of the popover slot; the rank is the member's number in the slot
};
// A feature's view in its place: the view takes its record and the frame's facts and gives nothing
// while it has nothing to show; the height is what a popover's card needs (0 where the root
// measures none).
struct PlacedView {
  ViewPlace place = ViewPlace::SidePane;
  int rank = 0;
  const char* name = "";
  std::optional<toolkit::Element> (*view)(const App& app, const ViewFacts& facts) = nullptr;
  float (*height)(const App& app, const ViewFacts& facts) = nullptr;
};
// The height of a view the root does not measure.
template <class Record>
float no_height(const Record&, const ViewFacts&) {
  return 0;
}
// The declared views of one place, by rank, and the one of a rank (none when no feature
// declared it).
std::span<const PlacedView> placed_views(ViewPlace place);
const PlacedView* placed_view(ViewPlace place, int rank);

// An entry of a menu-bar menu (0 the application's .. 4 Help, 5 the capture menu): the command the
// entry stands for and sends as MenuAction, its label and the message the command is. A menu lists
// its entries by place; a separator stands between two entries whose places differ in the tens.
// A command of kMenuHint is a line of text that sends nothing.
struct MenuCommand {
  std::uint8_t menu = 0;
  std::uint8_t place = 0;
  std::uint8_t command = 0;
  ui::UiTextKey label{};
  Message (*message)() = nullptr;
  // The message as its feature wrote it, which the build names where two entries clash.
  const char* name = "";
};
inline constexpr std::uint8_t kMenuHint = 255;
// The declared entries, by menu and place.
std::span<const MenuCommand> menu_commands();

// A tile of the apps surface's rail: the page it stands for (AppsPage::None for a tile that opens a
// card of its own), its label and icon, and the message that opens the page; the rail lists the
// tiles by place, lowest first, three to a row (the place is a number of the feature's choosing,
// 0 to 255, which no other tile takes).
struct AppsTile {
  std::uint8_t place = 0;
  AppsPage page = kNoAppsPage;
  ui::UiTextKey label{};
  ui::IconKind icon{};
  Message (*message)() = nullptr;
  // The message as its feature wrote it, which the build names where two tiles clash.
  const char* name = "";
};
// The declared tiles, by place.
std::span<const AppsTile> apps_tiles();

// What a page reads when it opens: what the window holds already (Local), or what the Host sends,
// whose load waits while the Host's link sends no commands and is tried again when the session
// model next changes.
enum class PageData : std::uint8_t { Local, Host };
// The page being opened and the tab it opens on (the collaboration hub's; 0 for a page without tabs).
struct AppsPageOpening {
  AppsPage page = kNoAppsPage;
  std::uint8_t tab = 0;
};
// A page that loads nothing when it opens.
inline std::optional<Message> no_page_load(const AppsPageOpening&) { return std::nullopt; }

// A page of the apps surface, shown in place of the conversation while it is open: the view takes
// its feature's record and the frame's facts and draws the whole page, framed (kit/hub_parts.hpp).
// Each time the page opens afresh the surface posts the message its load gives, which its own
// feature takes to ask for what the page shows (`std::optional<Message> fn(const AppsPageOpening&)`,
// or `no_page_load`).
struct AppsPageView {
  AppsPage page = kNoAppsPage;
  const char* name = "";
  toolkit::Element (*view)(const App& app, const ViewFacts& facts) = nullptr;
  PageData data = PageData::Local;
  std::optional<Message> (*load)(const AppsPageOpening& opening) = nullptr;
};
// The declared pages, by page, and the one of a page (none when no feature declared it).
std::span<const AppsPageView> apps_pages();
const AppsPageView* apps_page_view(AppsPage page);

}  // namespace veknative::app
