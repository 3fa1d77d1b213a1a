// The account badge of the window header: the relay account's initial and name, or the local
// workspace when no one is signed in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veknative::app {

class App;

struct AccountBadge {
  std::string initial;
  std::string name;
  bool signed_in = false;
  std::optional<std::string> roles;  // the tickets identity's roles, joined with " · "
};

AccountBadge account_badge_text(const App& app);

// The first character of the text in upper case (all of its characters when the upper case of
// that character has several, as "ß" gives "SS").
std::string upper_initial(std::string_view text);

}  // namespace veknative::app
