// The program's Result and Error types (shared with the wire library).
#pragma once

#include "vek/wire/error.hpp"
#include "vek/wire/result.hpp"

namespace veknative {

using vek::wire::Err;
using vek::wire::err;
using vek::wire::Error;
using vek::wire::Result;
using vek::wire::Status;

}  // namespace veknative

// VEK_TRY(declaration, expression, on_error): evaluates `expression`, a Result. On an error it
// returns `on_error(error)` from the enclosing function; otherwise it declares `declaration`
// from the value, so a run of fallible steps reads as the straight path:
//
//   VEK_TRY(json reply, call("session/list", args), reported("session/list"));
//   use(reply);
//
// `declaration` may also be an expression that takes the value (`std::ignore`, `out`).
#define VEK_TRY_JOIN2(a, b) a##b
#define VEK_TRY_JOIN(a, b) VEK_TRY_JOIN2(a, b)
#define VEK_TRY(declaration, expression, on_error)                                         \
  auto VEK_TRY_JOIN(vek_try_result_, __LINE__) = (expression);                             \
  if (!VEK_TRY_JOIN(vek_try_result_, __LINE__))                                            \
    return (on_error)(std::move(VEK_TRY_JOIN(vek_try_result_, __LINE__)).error());         \
  declaration = std::move(VEK_TRY_JOIN(vek_try_result_, __LINE__)).value()
