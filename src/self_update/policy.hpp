// The older update policy service: its request URL, the reading of its answer and the usage events
// it counts.
#pragma once

#include <string>
#include <string_view>

#include "self_update/manifest.hpp"
#include "self_update/settings.hpp"

namespace veknative::self_update {

enum class UpdateUsageEvent { Download, Install };
std::string_view usage_event_text(UpdateUsageEvent event);

// The server URL with its path's trailing "/" removed, then `route`; no query or fragment.
Result<std::string, UpdateError> update_service_url(std::string_view server, std::string_view route);
// …/p/app_update_plugin/policy/get?app=vek-native&channel=…&current_version=…&platform=…
Result<std::string, UpdateError> policy_request_url(const UpdateSettings& settings);
// …/p/app_update_plugin/stats/track
Result<std::string, UpdateError> track_update_event_url(const UpdateSettings& settings);

// application/x-www-form-urlencoded (WHATWG): letters, digits and *-._ kept, space as "+", every
// other byte as %XX.
std::string form_encode(std::string_view text);

// The service's answer read strictly (one JSON value; listed members of the right type, none twice).
Result<UpdateOutcome, UpdateError> parse_update_answer(int status, std::string_view body);

// The body of a usage event: {"event":"download"|"install","version_id":…} without spaces.
std::string usage_event_body(UpdateUsageEvent event, std::string_view version_id);

// Sends one usage event to the policy service and ignores the answer; nothing for the manifest
// source or a blank version id. Blocking (at most about 5 s + 5 s); reports nothing.
void track_update_event(const UpdateSettings& settings, UpdateUsageEvent event, std::string_view version_id);

}  // namespace veknative::self_update
