// Process-wide logging: one sink shared by every module's logger, targets named after modules.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

namespace veknative::base {

enum class LogSink { Stdout, Stderr, File };

// A parsed value of the SPDLOG_LEVEL filter variable: "level" and/or "target=level" entries
// separated by commas. Levels: trace, debug, info, warn/warning, err/error, critical, off.
struct LogFilter {
  std::optional<spdlog::level::level_enum> global;
  std::map<std::string, spdlog::level::level_enum> targets;
};

// Reads a filter text; none when any entry does not parse or the text holds no entry.
std::optional<LogFilter> parse_log_filter(std::string_view text);

struct LogSetup {
  std::optional<std::filesystem::path> log_file;  // append here when it can be opened
  bool background = false;                        // headless: stderr and "info" by default
};

struct LogOutcome {
  LogSink sink = LogSink::Stdout;
  spdlog::level::level_enum default_level = spdlog::level::warn;
  bool filter_from_env = false;  // SPDLOG_LEVEL was present and parsed
};

// Opens the log once for the process. A log file that cannot be opened prints one line on
// standard error and falls back to standard error. Colours only on a terminal and never with
// NO_COLOR set; never in a file. The default logger is "VEKNative".
LogOutcome init_logging(const LogSetup& setup);

// For the one-shot reports: until init_logging (if ever), no logger writes anything anywhere, so
// the report stays the only output.
void silence_logging();

// The logger of a target such as "VEKNative::relay::pairing" (created on first use, sharing the
// process sink; before init_logging it writes warnings to standard error).
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// Hides secrets in a text that may hold URLs: the values of query parameters that carry tokens,
// keys, passwords, passcodes or signatures, and the password of a URL's user info.
std::string redact_secrets(std::string_view text);
// The password of every URL's user info ("scheme://user:password@") becomes `replacement`.
std::string hide_url_passwords(std::string_view text, std::string_view replacement);
// The values of a URL's query parameters whose name says they carry a secret: after one of
// `starts`, a name of ASCII letters, digits, "_", "." and "-" that `secret_name` accepts, "=",
// and a value up to `value_end` (an empty one too when `hide_empty`).
struct QueryValueRule {
  std::string_view starts;
  bool (*secret_name)(std::string_view name);
  std::size_t (*value_end)(std::string_view text, std::size_t from);
  std::string_view replacement;
  bool hide_empty = false;
};
std::string hide_query_values(std::string_view text, const QueryValueRule& rule);

// Outside text (a device name, a host id, a header, a path from a peer) made safe for one log line:
// control characters, DEL and backslash become escapes ("\n", "\r", "\t", "\\", "\xNN"), a
// malformed UTF-8 byte becomes "\xNN", well-formed characters stay. Past `max_chars` characters
// the text is cut and ends in U+2026, so a hostile peer cannot fill the log with one value.
std::string log_escape(std::string_view text, std::size_t max_chars = 512);

}  // namespace veknative::base
