// The guests' read-only views of a room: a directory listing, a file preview, the diff summary
// and the terminal, with the terminal's open and close requests.
#include "collab/guest_server/guest_reads.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "collab/common/redact.hpp"
#include "collab/guest_server/guest_routes.hpp"
#include "collab/owner/space.hpp"
#include "git/runner.hpp"

namespace veknative::collab {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

GuestApiError space_not_found() { return guest_api_error(404, "not_found", "no such collaboration space"); }

std::size_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + (text.back() == '\n' ? 0 : 1);
}

// The first `most` code points of the text, and whether anything was cut.
std::pair<std::string, bool> cut_chars(const std::string& text, std::size_t most) {
  std::size_t pos = 0, count = 0;
  while (pos < text.size() && count < most) {
    (void)base::utf8_next(text, pos);
    ++count;
  }
  if (pos >= text.size()) return {text, false};
  return {text.substr(0, pos) + "…", true};
}

// The room's worktree, else (when `reuse_rooms`) the workspace folder, as the space names it;
// empty when neither applies.
std::string_view room_folder_text(const Space& space, bool reuse_rooms) {
  std::string_view dir;
  if (space.branch.worktree) dir = base::trim_unicode(*space.branch.worktree);
  if (dir.empty() && reuse_rooms) dir = base::trim_unicode(space.workspace_path);
  return dir;
}

// The labels the room's transcript is redacted with (its folder, the home folder), with the
// folder's canonical form too when that reads otherwise.
RedactionRules preview_labels(const Space& space, const CollabConfig& config, const fs::path& root) {
  auto labels = redaction_labels(fs::path(std::string(room_folder_text(space, config.files.reuse_rooms))),
                                 redaction_home_folder());
  auto canonical = redaction_labels(root, fs::path());
  if (!canonical.empty() && (labels.empty() || labels.front().path != canonical.front().path))
    labels.insert(labels.begin(), canonical.front());
  RedactionRules rules(std::move(labels), config.security.redact);
  know_space_secrets(rules, space);
  return rules;
}

// The labels for a room whose folder may be missing (the terminal, the diff): the preview's when
// the folder resolves, else those of the folder as the space names it.
RedactionRules room_labels(const Space& space, const CollabConfig& config) {
  const bool reuse_rooms = config.files.reuse_rooms;
  auto root = room_files_root(space, reuse_rooms);
  if (auto* dir = std::get_if<fs::path>(&root)) return preview_labels(space, config, *dir);
  RedactionRules rules(
      redaction_labels(fs::path(std::string(room_folder_text(space, reuse_rooms))), redaction_home_folder()),
      config.security.redact);
  know_space_secrets(rules, space);
  return rules;
}

std::size_t count_chars(std::string_view text) {
  std::size_t pos = 0, count = 0;
  while (pos < text.size()) {
    (void)base::utf8_next(text, pos);
    ++count;
  }
  return count;
}

}  // namespace

std::vector<std::string> redact_screen_lines(const RedactionRules& labels, const std::vector<std::string>& rows,
                                             std::size_t cols) {
  // A row filled to the last column runs on into the next one (the terminal wrapped it): rows are
  // joined that way first, so that a token or key cut by the wrap is still seen whole; the whole
  // screen is redacted as one text, so that a key block over many rows goes too.
  const auto full = [cols](std::string_view row) { return cols > 0 && count_chars(row) >= cols; };
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    text += rows[i];
    if (i + 1 < rows.size() && !full(rows[i])) text += '\n';
  }
  const std::string shown = redact_for_guests(labels, text);
  std::vector<std::string> out;
  std::string_view rest = shown;
  while (true) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // Only a line that was wrapped is cut to the width again; others keep their own width (wide
    // characters take two columns each).
    if (cols == 0 || count_chars(line) <= cols) {
      out.emplace_back(line);
    } else {
      while (!line.empty()) {
        std::size_t pos = 0, n = 0;
        while (pos < line.size() && n < cols) {
          (void)base::utf8_next(line, pos);
          ++n;
        }
        out.emplace_back(line.substr(0, pos));
        line.remove_prefix(pos);
      }
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // The screen keeps its number of rows: what a redaction took out leaves blank rows at the end.
  if (out.size() > rows.size())
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(out.size() - rows.size()));
  out.resize(rows.size());
  return out;
}

std::vector<std::string> changed_paths_from_status(std::string_view status, std::size_t most) {
  std::vector<std::string> out;
  while (out.size() < most && !status.empty()) {
    auto nl = status.find('\n');
    std::string_view line = status.substr(0, nl);
    status = nl == std::string_view::npos ? std::string_view{} : status.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 4) continue;
    std::string_view path = base::trim_unicode(line.substr(3));
    if (!path.empty()) out.emplace_back(path);
  }
  return out;
}

std::variant<GuestApiError, fs::path> room_files_root(const Space& space, bool reuse_rooms) {
  const std::string_view dir = room_folder_text(space, reuse_rooms);
  if (dir.empty()) return guest_api_error(403, "files_unavailable", "the owner has not exposed this room's files");
  std::error_code ec;
  fs::path root = fs::canonical(fs::path(std::string(dir)), ec);
  if (ec) return guest_api_error(503, "files_unavailable", "the room worktree is not available");
  if (!fs::is_directory(root, ec))
    return guest_api_error(503, "files_unavailable", "the room worktree is not a directory");
  return root;
}

std::variant<GuestApiError, std::string> run_guest_git(const fs::path& dir, const std::vector<std::string>& args) {
  auto out = git::run_git(dir.string(), args);
  if (!out) return guest_api_error(503, "diff_unavailable", "git is not available on the room host");
  if (out->exit_code != 0) return guest_api_error(503, "diff_unavailable", "git could not read the room worktree");
  return base::utf8_lossy(out->out);
}

std::variant<GuestApiError, GuestRoutes::ReadGate> GuestRoutes::read_gate(const net::Request& request,
                                                                          const std::string& slug, std::uint64_t now,
                                                                          bool with_label) const {
  ReadGate gate;
  if (with_label) gate.label = client_label(request.headers);
  auto session = session_of(request.headers, slug, now);
  if (!session) return guest_api_error(401, "unauthorized", "open the invitation link");
  auto space = space_for_slug(slug);
  if (!space) return space_not_found();
  if (!session_link(*space, *session, now))
    return guest_api_error(403, "link_closed", "this collaboration link is closed");
  gate.session = std::move(*session);
  gate.space = std::move(*space);
  return gate;
}

void GuestRoutes::audit_guest_read(const ReadGate& gate, AuditKind kind, std::string detail) const {
  auto event =
      audit_event_new(kind).with_space(gate.space.id).with_guest(gate.session.name).with_client(gate.session.client);
  if (gate.label) event = std::move(event).with_client_kind(*gate.label);
  access_.record_audit(std::move(event).with_detail(detail));
}

net::Response GuestRoutes::files(const net::Request& request, const std::string& slug, std::uint64_t now,
                                 std::string_view query) const {
  auto gate = read_gate(request, slug, now, true);
  if (auto* e = std::get_if<GuestApiError>(&gate)) return error_reply(*e);
  const auto& g = std::get<ReadGate>(gate);
  auto root = room_files_root(g.space, access_.collab_config_snapshot().files.reuse_rooms);
  if (auto* e = std::get_if<GuestApiError>(&root)) return error_reply(*e);
  const std::string requested = query_param(query, "path").value_or("");
  auto dir = confine_guest_path(std::get<fs::path>(root), requested);
  if (auto* e = std::get_if<GuestApiError>(&dir)) return error_reply(*e);
  // The folder is opened once, with no link followed, and listed through that descriptor.
  auto opened = open_confined_guest_path(std::get<fs::path>(root), std::get<fs::path>(dir), GuestEntry::Folder);
  if (auto* e = std::get_if<GuestApiError>(&opened)) return error_reply(*e);
  const GuestFd folder = std::move(std::get<GuestFd>(opened));
  // The listing takes a descriptor of its own, which closedir closes.
  const int listed_fd = ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listed_fd < 0 ? nullptr : ::fdopendir(listed_fd);
  if (!listing) {
    if (listed_fd >= 0) ::close(listed_fd);
    return error_reply(space_not_found());
  }
  json entries = json::array();
  bool truncated = false;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    std::string name = base::utf8_lossy(raw);
    if (is_git_path_piece(name)) continue;
    if (entries.size() >= kGuestListingEntries) {
      truncated = true;
      break;
    }
    struct stat es {};
    if (::fstatat(::dirfd(listing), entry->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(es.st_mode)) continue;
    if (S_ISDIR(es.st_mode)) {
      entries.push_back({{"name", std::move(name)}, {"size", nullptr}, {"type", "directory"}});
    } else {
      entries.push_back(
          {{"name", std::move(name)}, {"size", static_cast<std::uint64_t>(es.st_size)}, {"type", "file"}});
    }
  }
  ::closedir(listing);
  std::stable_sort(entries.begin(), entries.end(), [](const json& a, const json& b) {
    const bool da = a["type"] == "directory", db = b["type"] == "directory";
    if (da != db) return da;
    return a["name"].get_ref<const std::string&>() < b["name"].get_ref<const std::string&>();
  });
  const std::string shown = normalize_guest_path(requested);
  audit_guest_read(g, AuditKind::FileRead, "list " + shown);
  return json_reply(200, json{{"listing", {{"entries", std::move(entries)}, {"path", shown}, {"truncated", truncated}}},
                              {"ok", true}});
}

net::Response GuestRoutes::file(const net::Request& request, const std::string& slug, std::uint64_t now,
                                std::string_view query) const {
  auto gate = read_gate(request, slug, now, true);
  if (auto* e = std::get_if<GuestApiError>(&gate)) return error_reply(*e);
  const auto& g = std::get<ReadGate>(gate);
  const std::string requested = query_param(query, "path").value_or("");
  if (base::trim_unicode(requested).empty()) return refuse(400, "path_required", "path is required");
  const CollabConfig config = access_.collab_config_snapshot();
  const bool reuse_rooms = config.files.reuse_rooms;
  auto root = room_files_root(g.space, reuse_rooms);
  if (auto* e = std::get_if<GuestApiError>(&root)) return error_reply(*e);
  auto path = confine_guest_path(std::get<fs::path>(root), requested);
  if (auto* e = std::get_if<GuestApiError>(&path)) return error_reply(*e);
  const fs::path& p = std::get<fs::path>(path);
  // Opened once, with no link followed, then checked and read through that descriptor: a name
  // swapped for a link after the check is not followed.
  auto opened = open_confined_guest_path(std::get<fs::path>(root), p, GuestEntry::File);
  if (auto* e = std::get_if<GuestApiError>(&opened)) return error_reply(*e);
  const GuestFd file = std::move(std::get<GuestFd>(opened));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return error_reply(space_not_found());
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kGuestPreviewBytes) return refuse(413, "file_too_large", "file is larger than the 512 KB preview limit");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error_reply(space_not_found());
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  const bool binary = bytes.find('\0') != std::string::npos;
  // The same redaction as the room's transcript, and the values of an environment or credential
  // file hidden (a link named like one counts as one too).
  const std::string asked = fs::path(normalize_guest_path(requested)).filename().string();
  const std::string name = hides_file_values(asked) ? asked : p.filename().string();
  std::string text = binary ? std::string()
                            : redact_file_text(preview_labels(g.space, config, std::get<fs::path>(root)), name,
                                               base::utf8_lossy(bytes));
  const std::size_t lines = binary ? 0 : count_lines(text);
  const std::string shown = normalize_guest_path(requested);
  audit_guest_read(g, AuditKind::FileRead, "read " + shown);
  return json_reply(200, json{{"file",
                               {{"binary", binary},
                                {"bytes", bytes.size()},
                                {"eof", true},
                                {"lines", lines},
                                {"path", shown},
                                {"text", std::move(text)}}},
                              {"ok", true}});
}

net::Response GuestRoutes::diff(const net::Request& request, const std::string& slug, std::uint64_t now) const {
  auto gate = read_gate(request, slug, now, true);
  if (auto* e = std::get_if<GuestApiError>(&gate)) return error_reply(*e);
  const auto& g = std::get<ReadGate>(gate);
  const CollabConfig config = access_.collab_config_snapshot();
  const bool reuse_rooms = config.files.reuse_rooms;
  auto root_or = room_files_root(g.space, reuse_rooms);
  if (auto* e = std::get_if<GuestApiError>(&root_or)) return error_reply(*e);
  const fs::path& root = std::get<fs::path>(root_or);
  std::string branch;
  if (auto b = run_guest_git(root, {"rev-parse", "--abbrev-ref", "HEAD"}); auto* text = std::get_if<std::string>(&b))
    branch = std::string(base::trim_unicode(*text));
  const std::optional<std::string>& base =
      g.space.branch.base_commit ? g.space.branch.base_commit : g.space.branch.base_ref;
  std::vector<std::string> args{"diff", "--stat"};
  if (base && !base::trim_unicode(*base).empty()) {
    const std::string trimmed(base::trim_unicode(*base));
    // A base that reads as an option never reaches git.
    if (trimmed.starts_with('-')) return refuse(503, "diff_unavailable", "git could not read the room worktree");
    args.push_back(trimmed);
  }
  auto stat = run_guest_git(root, args);
  if (auto* e = std::get_if<GuestApiError>(&stat)) return error_reply(*e);
  std::string status_text;
  if (auto s = run_guest_git(root, {"status", "--porcelain"}); auto* text = std::get_if<std::string>(&s))
    status_text = std::move(*text);
  // Names of branches and files are shown only, never opened from here: they are redacted like
  // the transcript (a token committed as a file name, a branch named after a credential).
  const auto labels = preview_labels(g.space, config, root);
  auto [cut, truncated] = cut_chars(redact_for_guests(labels, std::get<std::string>(stat)), kGuestDiffStatChars);
  std::vector<std::string> files = changed_paths_from_status(status_text, kGuestDiffPaths);
  for (auto& f : files) f = redact_for_guests(labels, f);
  audit_guest_read(g, AuditKind::DiffView, "diff " + (base ? *base : std::string("working-tree")));
  return json_reply(200, json{{"diff",
                               {{"base", base ? json(redact_for_guests(labels, *base)) : json(nullptr)},
                                {"branch", redact_for_guests(labels, branch)},
                                {"files", std::move(files)},
                                {"stat", std::move(cut)},
                                {"truncated", truncated}}},
                              {"ok", true}});
}

std::optional<GuestApiError> GuestRoutes::terminal_unavailable(const Space& space) const {
  if (!access_.collab_config_snapshot().terminal.enabled)
    return guest_api_error(403, "terminal_disabled", "the owner has not enabled the read-only terminal");
  if (!space.branch.worktree || base::trim_unicode(*space.branch.worktree).empty())
    return guest_api_error(403, "terminal_unavailable", "the room has no isolated worktree terminal");
  return std::nullopt;
}

net::Response GuestRoutes::terminal(const net::Request& request, const std::string& slug, std::uint64_t now) const {
  auto gate = read_gate(request, slug, now, false);
  if (auto* e = std::get_if<GuestApiError>(&gate)) return error_reply(*e);
  const auto& g = std::get<ReadGate>(gate);
  if (auto e = terminal_unavailable(g.space)) return error_reply(*e);
  if (!access_.room_ready(slug)) return refuse(503, "room_not_ready", "the collaboration room is still starting");
  auto t = access_.room_terminal_snapshot(slug);
  if (!t) return json_reply(200, json{{"ok", true}, {"terminal", nullptr}});
  // What the terminal showed (a file printed, a command's output, the title a program set) is
  // redacted like the room's transcript.
  const auto labels = room_labels(g.space, access_.collab_config_snapshot());
  return json_reply(200, json{{"ok", true},
                              {"terminal",
                               {{"cols", t->cols},
                                {"id", t->id},
                                {"lines", redact_screen_lines(labels, t->lines, t->cols)},
                                {"rows", t->rows},
                                {"status", redact_for_guests(labels, t->status)},
                                {"title", redact_for_guests(labels, t->title)},
                                {"writable", false}}}});
}

net::Response GuestRoutes::terminal_switch(const net::Request& request, const std::string& slug, std::uint64_t now,
                                           bool open) const {
  std::optional<std::string> label;
  if (open) label = client_label(request.headers);
  auto session = session_of(request.headers, slug, now);
  if (!session) return refuse(401, "unauthorized", "open the invitation link");
  auto space = space_for_slug(slug);
  if (!space) return error_reply(space_not_found());
  if (!session_link(*space, *session, now)) return refuse(403, "link_closed", "this collaboration link is closed");
  if (auto e = terminal_unavailable(*space)) return error_reply(*e);
  if (!access_.room_ready(slug)) return refuse(503, "room_not_ready", "the collaboration room is still starting");
  if (!open) {
    access_.close_room_terminal(slug);
    return json_reply(200, json{{"ok", true}});
  }
  access_.open_room_terminal(slug);
  audit_guest_read(ReadGate{label, std::move(*session), std::move(*space)}, AuditKind::TerminalOpen, "open");
  return json_reply(202, json{{"ok", true}});
}

}  // namespace veknative::collab
