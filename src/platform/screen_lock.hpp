// Whether this computer's screen is locked, as far as the system tells: on Linux the login
// manager's locked hint of the user's session (asked through loginctl); unknown wherever the
// system has no such answer.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace veknative::platform {

enum class ScreenLock { Unlocked = 0, Locked = 1, Unknown = 2 };
using ScreenLockProbe = std::function<ScreenLock()>;

// The login manager's answer for the session of this process (XDG_SESSION_ID, else the caller's
// own session); unknown when there is no login manager, no session or no answer within a second.
ScreenLock login_manager_screen_lock();
// The reading of the locked hint's value as loginctl prints it ("yes", "no").
ScreenLock screen_lock_from_hint(std::string_view value);
// A probe that asks `ask` at most once per `keep` and answers from the last answer between.
ScreenLockProbe cached_screen_lock_probe(ScreenLockProbe ask, std::chrono::milliseconds keep);

}  // namespace veknative::platform
