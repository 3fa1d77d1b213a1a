// The cast centre page, which the apps surface frames: the cast service's mode, the casts the locked screen
// held back, the live cast sessions and the registered displays with their 15-minute grants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/cast_road.hpp"
#include "cast/grant.hpp"
#include "cast/session.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app::cast_feature {

// A live cast session, as the session store keeps it.
using CastSessionRow = cast::CastSession;

// An active grant of a display, as the grant store hands it out.
using CastGrant = cast::GrantInvite;

// What the page shows of the cast service: the App's copy of the cast stores.
using CastCentreData = CastSnapshot;

// The cast service's own words on the page (the times left, the lock-screen notice and its button,
// who controls a cast, a display's state) are Chinese in both interface languages.
inline constexpr ui::UiLanguage kFixedChinese = ui::UiLanguage::Chinese;

// The seconds left up to 59 seconds, else the minutes rounded up; "已过期" once the grant is not
// later than now.
std::string remaining_time_text(std::uint64_t expires_at, std::uint64_t now);
// The lock-screen notice's text, none when there is nothing to tell; `button` says whether the
// "allow for 15 minutes" button goes with it.
std::optional<std::string> lock_notice_text(std::uint64_t pending, std::uint64_t accept_until, std::uint64_t now,
                                            bool& button);

// The cast centre page: the remote card while `remote` is given, then the cast centre card.
toolkit::Element view_cast_centre(const CastCentreData& data, const CastRemoteView* remote, const ui::Palette& p,
                                  ui::UiLanguage language, std::uint64_t now);

}  // namespace veknative::app::cast_feature
