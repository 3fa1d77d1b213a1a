// The launcher spells the shared text helpers without a namespace prefix.
#pragma once

#include "base/text.hpp"

namespace veknative::host {

using base::ascii_lower;
using base::contains;
using base::find_unicode_space;
using base::keep_tail_bytes;
using base::redact_token;
using base::trim_unicode;
using base::unicode_space_at;
using base::valid_utf8;

}  // namespace veknative::host
