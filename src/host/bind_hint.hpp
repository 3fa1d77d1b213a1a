// One-sentence hints for a Host that could not bind its address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/process.hpp"

namespace veknative::host {

// Empty, or a line feed followed by one hint sentence.
std::string describe_bind_failure(std::uint16_t port, std::string_view output);
// The same against a given process table.
std::string describe_bind_failure_in(std::uint16_t port, std::string_view output,
                                     const std::vector<ProcessEntry>& snapshot);
// The text, or its first 179 characters and "…" when it has more than 180.
std::string shorten_for_display(std::string_view text);

}  // namespace veknative::host
