// The shared wording of file-operation errors. (The record of a failed Host launch is
// host::LaunchFailure.)
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "vek/wire/error.hpp"

namespace veknative::model {

// Context errors: the plain form (`message`) names the action and the path; the alternate form
// (`full_text()`) adds ": " and the cause chain.
vek::wire::Error read_context_error(const std::filesystem::path& path, vek::wire::Error cause);
vek::wire::Error parse_context_error(const std::filesystem::path& path, vek::wire::Error cause);
vek::wire::Error create_directory_context_error(const std::filesystem::path& dir, vek::wire::Error cause);
vek::wire::Error replace_context_error(const std::filesystem::path& target, const std::filesystem::path& temp,
                                       vek::wire::Error cause);

// An operating-system error as a cause.
vek::wire::Error os_error(const std::error_code& ec);

// Plain text errors, built at once from the message and the system error's text.
std::string runtime_create_error(const std::filesystem::path& path, const std::error_code& ec);
std::string runtime_replace_error(const std::filesystem::path& path, const std::error_code& ec);

// Every "{reason}" in the interface text replaced by the reason.
std::string fill_reason(std::string_view text, std::string_view reason);

}  // namespace veknative::model
