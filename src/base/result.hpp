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
