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

namespace veknative::detail {

// The value VEK_TRY yields from a Result that holds one (nothing for Result<void, E>).
template <class T, class E>
T&& try_value(vek::wire::Result<T, E>&& r) {
  return std::move(r).value();
}
template <class E>
void try_value(vek::wire::Result<void, E>&&) {}

}  // namespace veknative::detail

// VEK_TRY(expression): evaluates `expression`, a Result, once. On an error it returns that error
// from the enclosing function (as `err(error)`, so it converts to the function's Result type);
// otherwise the macro's value is the Result's value, or nothing for a Result<void, E>:
//
//   auto doc = VEK_TRY(base::parse_json_strict(text));
//   VEK_TRY(base::atomic_write_file(path, doc.dump(), 0600));
//
// It is a statement expression (a GCC and Clang extension), so keep it the whole initializer or
// the whole statement: inside a larger expression, what else of that expression has run when it
// returns is up to the compiler.
#define VEK_TRY(expression) \
  __extension__({ \
    auto vek_try_result = (expression); \
    if (!vek_try_result) return ::vek::wire::err(std::move(vek_try_result).error()); \
    ::veknative::detail::try_value(std::move(vek_try_result)); \
  })

// VEK_TRY_OR(declaration, expression, on_error): evaluates `expression`, a Result. On an error it
// returns `on_error(error)` from the enclosing function; otherwise it declares `declaration`
// from the value, so a run of fallible steps whose errors need rewording reads as the straight
// path:
//
//   VEK_TRY_OR(json reply, call("session/list", args), reported("session/list"));
//   use(reply);
//
// `declaration` may also be an expression that takes the value (`std::ignore`, `out`).
#define VEK_TRY_JOIN2(a, b) a##b
#define VEK_TRY_JOIN(a, b) VEK_TRY_JOIN2(a, b)
#define VEK_TRY_OR(declaration, expression, on_error) \
  auto VEK_TRY_JOIN(vek_try_result_, __LINE__) = (expression); \
  if (!VEK_TRY_JOIN(vek_try_result_, __LINE__)) \
    return (on_error)(std::move(VEK_TRY_JOIN(vek_try_result_, __LINE__)).error()); \
  declaration = std::move(VEK_TRY_JOIN(vek_try_result_, __LINE__)).value()
