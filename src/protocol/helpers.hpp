// Small request builders, path helpers and codecs of the Host client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "protocol/host_command.hpp"
#include "vek/wire/rpc.hpp"

namespace veknative::protocol {

// {"attachmentId", "bytes", "height", "mediaType", "name"?, "width"}; the caption is not written and
// the sizes go out as integers (truncated toward zero, clamped, NaN as 0).
nlohmann::json attachment_ref_json(const AttachmentRef& part);

// (host name, file manager) of a "/api/present.host" reply: trimmed non-empty strings, else absent.
std::pair<std::optional<std::string>, std::optional<std::string>> present_host_fields(const nlohmann::json& value);

// VEK_NATIVE_LOCAL_FS: "1" true, "0" false (after trimming), anything else no override.
std::optional<bool> local_fs_override();

// This computer's name: HOSTNAME, else COMPUTERNAME, trimmed and non-empty, else the name the
// system gives (a desktop launcher exports neither variable on Linux).
std::optional<std::string> local_host_name();

// True when the Host's URL names this machine by a loopback host and both names agree.
bool host_is_local(std::string_view base_url, const std::optional<std::string>& host_name,
                   const std::optional<std::string>& local_name);

// True when the Host's URL names a loopback address (127.0.0.0/8, ::1) or "localhost".
bool host_url_is_loopback(std::string_view base_url);

// The reconnect delays for a Host at `base_url`: from 500 ms up to 10 s, but at most 2 s for a
// Host on a loopback address (127.0.0.0/8, ::1, "localhost"), whose port comes back as soon as the
// Host does; a longer wait there only keeps the user waiting.
vek::wire::ReconnectPolicy reconnect_policy_for(std::string_view base_url);

// {"action": "reveal"?, "application"?, "path"}.
nlohmann::json open_path_request(const std::string& path, bool reveal, const std::optional<std::string>& application);

// The folder exports are saved into: the user's downloads folder.
std::string downloads_folder();

// A new, not yet existing, file path for the export of a session in the downloads folder.
std::string session_export_path(std::string_view session_id);

// application/x-www-form-urlencoded form of one text (blank as "+").
std::string form_urlencode(std::string_view text);

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);
// Strict decoding: canonical padding required; the error text names the fault.
Result<std::string, std::string> base64_decode(std::string_view text);
// The same decoding over the text's own buffer, which then holds the bytes (for uploads too large
// to hold twice); on an error the text is left in an unspecified state.
Result<void, std::string> base64_decode_in_place(std::string& text);

// Writes `bytes` to `path` through a temporary file in the same folder and a rename, so a failure
// never leaves a partial file behind. Refuses to replace an existing file when `exclusive`.
Result<void, std::string> write_file_whole(const std::string& path, std::string_view bytes, bool exclusive);

// `s` without Unicode white space at either end (a malformed byte is not white space).
std::string trim_white_space(std::string_view s);

}  // namespace veknative::protocol
