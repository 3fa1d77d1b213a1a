// Compiled by the test app.registration_clash_named, never built: two tiles of one place, as two
// features would register them, stop the compile in words that name both and the place.
#include "app/core/entry_tables.hpp"

namespace {

struct Tile {
  int place = 0;
  const char* name = "";
};
constexpr Tile kDeclared[] = {{10, "msg::AppsOpenPage(AppsPage::Overview)"},
                              {20, "msg::AppsOpenPage(AppsPage::Plugins)"},
                              {20, "msg::HostLinkOpen()"}};
constexpr auto place = [](const Tile& t) { return t.place; };
constexpr auto name = [](const Tile& t) { return t.name; };
constexpr auto kOrder = veknative::app::entry_tables::ordered(kDeclared, place);

using veknative::app::entry_tables::clash_key;
using veknative::app::entry_tables::clash_name;
using veknative::app::entry_tables::Clash;
static_assert(sizeof(Clash<"two apps tiles share a place", clash_name(kOrder, place, name, 0), clash_name(kOrder, place, name, 1),
                           clash_key(kOrder, place)>) > 0);

}  // namespace
