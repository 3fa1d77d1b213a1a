#include "base/log.hpp"
#include "base/first_report.hpp"

#include "base/atomic_file.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "vek/sys/hex.hpp"

#ifdef _WIN32
#include <io.h>
#define VEK_ISATTY(fd) ::_isatty(fd)
#define VEK_STDOUT_FD 1
#define VEK_STDERR_FD 2
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define VEK_ISATTY(fd) ::isatty(fd)
#define VEK_STDOUT_FD STDOUT_FILENO
#define VEK_STDERR_FD STDERR_FILENO
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/details/registry.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

namespace veknative::base {

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
spdlog::sink_ptr g_sink;     // guarded by g_mutex
bool g_initialised = false;  // guarded by g_mutex
bool g_silenced = false;     // guarded by g_mutex

std::optional<spdlog::level::level_enum> parse_level(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  using L = spdlog::level::level_enum;
  if (text == "trace") return L::trace;
  if (text == "debug") return L::debug;
  if (text == "info") return L::info;
  if (text == "warn" || text == "warning") return L::warn;
  if (text == "err" || text == "error") return L::err;
  if (text == "critical") return L::critical;
  if (text == "off") return L::off;
  return std::nullopt;
}

// Creates the log file 0600, and takes group and other access off one an older build left open.
void prepare_private_log(const fs::path& path) {
#ifndef _WIN32
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;  // the sink's own open reports why
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
  ::close(fd);
#else
  (void)path;
#endif
}

spdlog::sink_ptr current_sink_locked() {
  if (!g_sink) {
    auto s = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(spdlog::color_mode::never);
    g_sink = s;
  }
  return g_sink;
}

}  // namespace

std::optional<LogFilter> parse_log_filter(std::string_view text) {
  LogFilter filter;
  bool any = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string entry = std::string(trim_ascii(text.substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      auto lv = parse_level(entry);
      if (!lv) return std::nullopt;
      filter.global = *lv;
    } else {
      std::string name = std::string(trim_ascii(std::string_view(entry).substr(0, eq)));
      auto lv = parse_level(std::string(trim_ascii(std::string_view(entry).substr(eq + 1))));
      if (name.empty() || !lv) return std::nullopt;
      filter.targets[name] = *lv;
    }
    any = true;
  }
  if (!any) return std::nullopt;
  return filter;
}

LogOutcome init_logging(const LogSetup& setup) {
  LogOutcome out;
  spdlog::sink_ptr sink;
  if (setup.log_file) {
    const fs::path& path = *setup.log_file;
    // The log can hold what a peer sent and the paths of this user's work: the owner's alone.
    if (path.has_parent_path()) (void)create_private_folders(path.parent_path());  // errors show on open
    prepare_private_log(path);
    try {
      sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), false);
      out.sink = LogSink::File;
    } catch (const std::exception& e) {
      std::string reason = e.what();
      // spdlog words its own failure; keep only the system's part when it has one.
      if (auto pos = reason.find(": "); pos != std::string::npos && reason.rfind("Failed", 0) == 0)
        reason = reason.substr(pos + 2);
      std::fprintf(stderr, "VEKNative: cannot open log file %s: %s; falling back to stderr\n", path.string().c_str(),
                   reason.c_str());
      std::fflush(stderr);
    }
  }
  if (!sink) {
    bool to_stderr = setup.log_file.has_value() || setup.background;
    out.sink = to_stderr ? LogSink::Stderr : LogSink::Stdout;
    const char* no_color = std::getenv("NO_COLOR");
    bool colour =
        !(no_color != nullptr && *no_color != '\0') && VEK_ISATTY(to_stderr ? VEK_STDERR_FD : VEK_STDOUT_FD) != 0;
    auto mode = colour ? spdlog::color_mode::always : spdlog::color_mode::never;
    if (to_stderr)
      sink = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(mode);
    else
      sink = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(mode);
  }

  out.default_level = setup.background ? spdlog::level::info : spdlog::level::warn;
  std::optional<LogFilter> filter;
  if (const char* env = std::getenv("SPDLOG_LEVEL")) filter = parse_log_filter(env);
  out.filter_from_env = filter.has_value();

  std::lock_guard lock(g_mutex);
  g_sink = sink;
  g_initialised = true;
  g_silenced = false;
  auto level = filter && filter->global ? *filter->global : out.default_level;
  spdlog::details::registry::log_levels levels;
  if (filter)
    for (const auto& [name, lv] : filter->targets) levels[name] = lv;
  // Loggers made before the log was opened move to the process sink.
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) { l->sinks().assign(1, sink); });
  spdlog::drop("VEKNative");
  auto main_logger = std::make_shared<spdlog::logger>("VEKNative", sink);
  spdlog::initialize_logger(main_logger);
  spdlog::set_default_logger(main_logger);
  spdlog::details::registry::instance().set_levels(std::move(levels), &level);
  spdlog::flush_on(spdlog::level::trace);
  return out;
}

void silence_logging() {
  std::lock_guard lock(g_mutex);
  g_silenced = true;
  auto quiet = std::make_shared<spdlog::logger>("VEKNative");  // no sinks
  quiet->set_level(spdlog::level::off);
  spdlog::set_default_logger(quiet);
  auto off = spdlog::level::off;
  spdlog::details::registry::instance().set_levels({}, &off);
}

namespace {
std::mutex g_reports_mutex;
std::map<std::string, std::string, std::less<>> g_reports;  // subject -> what it last reported
}  // namespace

bool first_report(std::string_view subject, std::string_view what) {
  std::lock_guard lock(g_reports_mutex);
  auto it = g_reports.find(subject);
  if (it != g_reports.end() && it->second == what) return false;
  g_reports.insert_or_assign(std::string(subject), std::string(what));
  return true;
}

void forget_report(std::string_view subject) {
  std::lock_guard lock(g_reports_mutex);
  if (auto it = g_reports.find(subject); it != g_reports.end()) g_reports.erase(it);
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  std::string name(target);
  std::lock_guard lock(g_mutex);
  if (auto existing = spdlog::get(name)) return existing;
  auto lg = std::make_shared<spdlog::logger>(name, current_sink_locked());
  try {
    spdlog::initialize_logger(lg);
    if (g_silenced)
      lg->set_level(spdlog::level::off);
    else if (!g_initialised)
      lg->set_level(spdlog::level::warn);
  } catch (const spdlog::spdlog_ex&) {
    if (auto existing = spdlog::get(name)) return existing;
  }
  return lg;
}

namespace {

// The redaction scanners. Each looks at a character a bounded number of times, so a text of any
// length (a megabyte-long URL from a peer) is redacted in linear time and constant stack.
bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool url_delimiter(char c) { return ascii_space(c) || c == '"' || c == '\'' || c == '<' || c == '>'; }
bool scheme_char(char c) { return ascii_alpha(c) || ascii_digit(c) || c == '+' || c == '.' || c == '-'; }
bool param_name_char(char c) { return ascii_alpha(c) || ascii_digit(c) || c == '_' || c == '.' || c == '-'; }

std::size_t skip_while(std::string_view s, std::size_t i, bool (*keep)(char)) {
  while (i < s.size() && keep(s[i])) ++i;
  return i;
}

}  // namespace

std::string hide_url_passwords(std::string_view s, std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (!ascii_alpha(s[i])) {
      out += s[i++];
      continue;
    }
    // Every start inside one run of scheme characters reaches the same "://", so the run is tried
    // once, from its first letter.
    const std::size_t end = skip_while(s, i, scheme_char);
    if (s.substr(end, 3) == "://") {
      const std::size_t colon =
          skip_while(s, end + 3, [](char c) { return !(c == '/' || c == '@' || c == ':' || url_delimiter(c)); });
      if (colon < s.size() && s[colon] == ':') {
        const std::size_t at =
            skip_while(s, colon + 1, [](char c) { return !(c == '/' || c == '@' || url_delimiter(c)); });
        if (at < s.size() && s[at] == '@') {
          out.append(s.substr(i, colon + 1 - i));
          out.append(replacement);
          out += '@';
          i = at + 1;
          continue;
        }
      }
    }
    out.append(s.substr(i, end - i));
    i = end;
  }
  return out;
}

namespace {

bool names_secret(std::string_view name) {
  static constexpr std::string_view kWords[] = {"token",     "key", "password", "passwd",     "secret", "passcode",
                                                "signature", "sig", "auth",     "credential", "session"};
  const std::string lower = ascii_lower(name);
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

std::size_t log_value_end(std::string_view s, std::size_t i) {
  return skip_while(s, i, [](char c) { return !(c == '&' || c == '#' || url_delimiter(c)); });
}

}  // namespace

std::string hide_query_values(std::string_view s, const QueryValueRule& rule) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (rule.starts.find(s[i]) == std::string_view::npos) {
      out += s[i++];
      continue;
    }
    const std::size_t name_end = skip_while(s, i + 1, param_name_char);
    if (name_end < s.size() && s[name_end] == '=' && name_end > i + 1 &&
        rule.secret_name(s.substr(i + 1, name_end - i - 1))) {
      const std::size_t end = rule.value_end(s, name_end + 1);
      out.append(s.substr(i, name_end + 1 - i));
      if (end > name_end + 1 || rule.hide_empty) out.append(rule.replacement);
      i = end;
      continue;
    }
    // No name character starts a parameter: the whole name is passed over.
    out.append(s.substr(i, name_end - i));
    i = name_end;
  }
  return out;
}

std::string redact_secrets(std::string_view text) {
  static constexpr QueryValueRule kLogQueries{"?&;#", names_secret, log_value_end, "<redacted>", true};
  return hide_query_values(hide_url_passwords(text, "<redacted>"), kLogQueries);
}

std::string log_escape(std::string_view text, std::size_t max_chars) {
  std::string out;
  out.reserve(std::min<std::size_t>(text.size(), max_chars * 4) + 8);
  const auto hex = [&](unsigned char b) {
    out += "\\x";
    vek::sys::append_hex(out, b);
  };
  std::size_t pos = 0;
  std::size_t chars = 0;
  while (pos < text.size()) {
    if (chars == max_chars) {
      out += kEllipsis;
      break;
    }
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      switch (b) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
          if (b < 0x20 || b == 0x7F)
            hex(b);
          else
            out += static_cast<char>(b);
      }
      ++pos;
    } else {
      const std::size_t start = pos;
      const char32_t c = utf8_next(text, pos);
      const bool malformed = c == 0xFFFD && text.substr(start, pos - start) != "\xEF\xBF\xBD";
      // C1 controls (U+0080..U+009F, NEL among them) and the line and paragraph separators break
      // lines in some viewers: escape them as their bytes too.
      if (malformed || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
        for (std::size_t i = start; i < pos; ++i) hex(static_cast<unsigned char>(text[i]));
      } else {
        out.append(text.substr(start, pos - start));
      }
    }
    ++chars;
  }
  return out;
}

}  // namespace veknative::base
