// Handing web addresses to the system's browser.
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace veknative::platform {

// True for an absolute http(s) URL with a host, after trimming white space.
bool is_http_url(std::string_view text);

// Starts the system's opener for a web address and returns without waiting for the browser.
// Fails with "not a web address: …" for anything else, or with the opener's start error. The
// URL goes to the opener as one argument; no shell reads it.
Status open_url(std::string_view text);

}  // namespace veknative::platform
