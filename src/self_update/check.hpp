// One update check against the configured source, and the one-line report of --check-update.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "self_update/manifest.hpp"
#include "self_update/settings.hpp"

namespace veknative::self_update {

using CheckResult = Result<UpdateOutcome, UpdateError>;

// Seconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t unix_seconds_now();

// Asks the source once (manifest or policy service) and reads its answer; a manifest offer has its
// digest recorded for a later download. Blocking, bounded by the check's time limits.
CheckResult check_for_update(const UpdateSettings& settings);
CheckResult check_for_update(const UpdateSettings& settings, std::uint64_t unix_seconds);
// The same, abandoned as soon as `abort` returns true (polled during the request).
CheckResult check_for_update(const UpdateSettings& settings, std::uint64_t unix_seconds,
                             const std::function<bool()>& abort);

// The report as compact JSON text (keys in byte order; UTF-8 written as is).
std::string update_check_report(const UpdateSettings& settings, const CheckResult& result);

// Runs one check, writes its report and a line feed to `out`, and returns 1 for an error, else 0.
int run_check_update_mode(const UpdateSettings& settings, std::FILE* out = stdout);

}  // namespace veknative::self_update
