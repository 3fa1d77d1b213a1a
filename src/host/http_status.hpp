// The HTTP reason phrases live in base; kept under the launcher's namespace for its callers.
#pragma once

#include "base/http_status.hpp"

namespace veknative::host {

using base::http_reason_phrase;
using base::http_status_text;

}  // namespace veknative::host
