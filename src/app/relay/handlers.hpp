// The relay handlers that reach beyond the relay record: signing out (the tickets identity and the
// pending Host switch go with the account) and the sign-in tick that takes a connect's outcome
// (a relay Host other than the window's becomes the pending Host switch).
// Each entry X(Kind, function) registers `function` as the handler of `kind::Kind`.
#pragma once

#define VEK_RELAY_APP_HANDLERS(X)          \
  X(RelaySignOut, relay_sign_out)          \
  X(PlatformSignInTick, platform_sign_in_tick)
