// The steps that act inside the open session: prompts with files or images, workspace files,
// the directory watch, the terminal, jobs, schedules, slash commands and session operations.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "vek/sys/uuid.hpp"
#include "vek/wire/json_access.hpp"
#include "base/text.hpp"
#include "probe/content.hpp"
#include "probe/run.hpp"

namespace veknative::probe {

namespace ev = protocol::ev;
namespace cmd = protocol::cmd;
using nlohmann::json;

namespace {

using vek::wire::json_member;

std::optional<std::uint64_t> unsigned_member(const json& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::filesystem::path watch_file(const std::string& dir) { return std::filesystem::path(dir) / kWatchFileName; }

}  // namespace

std::string join_listed_path(std::string_view path, std::string_view name) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return fmt::format("{}/{}", path, name);
}

void ProbeRun::snapshot_steps_before_line() {
  auto& s = state;
  if (options_.jobs && !s.jobs_opened) {
    line("opening job roster stream");
    send(cmd::ListJobs{sid()});
    s.jobs_opened = true;
  }
  if (options_.schedule && !s.schedules_loaded) {
    line("loading schedules and catalog");
    send(cmd::ListSchedules{sid()});
    send(cmd::LoadScheduleCatalog{});
    s.schedules_loaded = true;
  }
  if (options_.terminal && !s.terminal_requested) {
    line("opening terminal");
    send(cmd::OpenTerminal{sid()});
    s.terminal_requested = true;
  }
  if (options_.watch && !s.watch_requested && s.watch_dir) {
    line("watching workspace directory " + *s.watch_dir);
    send(cmd::WatchDirectory{sid(), *s.watch_dir});
    s.watch_requested = true;
  }
}

void ProbeRun::snapshot_steps_after_line() {
  auto& s = state;
  if (options_.files && !s.files_listed && s.files_root) {
    line("listing workspace files at " + *s.files_root);
    send(cmd::ListDirectory{sid(), *s.files_root});
    s.files_listed = true;
  }
  if (!s.prompted() && (options_.file_upload || options_.image || options_.prompt)) {
    s.prompt_request_id = vek::sys::new_uuid();
    if (options_.file_upload)
      send(cmd::SendPrompt{sid(), std::string(kUploadPromptText), {}, upload_files(), s.prompt_request_id, false});
    else if (options_.image)
      send(cmd::SendPrompt{sid(), std::string(kImagePromptText), prompt_images(), {}, s.prompt_request_id, false});
    else
      send(cmd::SendPrompt{sid(), *options_.prompt, {}, {}, s.prompt_request_id, false});
  }
  if (options_.plus && !s.plus_sent) {
    line("plus-menu compact + export");
    send(cmd::ExecuteCommand{sid(), "/compact"});
    send(cmd::ExportSession{sid()});
    s.plus_sent = true;
  }
  if (options_.permission && !s.permission_sent) {
    line("switching permission preset to danger-full-access");
    send(cmd::ExecuteCommand{sid(), "/permission danger-full-access"});
    s.permission_sent = true;
  }
  if (options_.ops && !s.ops_sent) {
    line("issuing search/rename/catalog/fork operations");
    send(cmd::SearchSessions{"HELLO"});
    send(cmd::RenameSession{sid(), "Probe renamed session"});
    send(cmd::LoadModelCatalog{});
    send(cmd::LoadSettings{});
    send(cmd::ForkSession{sid(), std::nullopt});
    send(cmd::PinSession{sid()});
    send(cmd::ArchiveSession{sid(), false});
    s.ops_sent = true;
  }
}

void ProbeRun::event_content_checks(const ev::Event& e) {
  auto& s = state;
  if (!options_.file_upload && !options_.image) return;
  auto content = event_content(e.event.data.to_json());
  if (!content) return;
  if (options_.file_upload && !s.upload_seen) {
    auto ids = file_attachment_ids(*content);
    if (!ids.empty()) {
      line(fmt::format("prompt carries {} uploaded file attachment(s): {}", ids.size(), quoted_list(ids)));
      s.upload_seen = true;
    }
  }
  for (const auto& c : attachment_captions(*content)) line(fmt::format("caption {}: {}", c.attachment_id, c.caption));
  if (!options_.image) return;
  for (auto& ref : image_attachment_refs(*content)) {
    if (std::find(s.requested_attachments.begin(), s.requested_attachments.end(), ref.attachment_id) !=
        s.requested_attachments.end())
      continue;
    s.requested_attachments.push_back(ref.attachment_id);
    line("requesting attachment " + ref.attachment_id);
    send(cmd::LoadAttachment{e.session_id, std::move(ref)});
    ++s.attachments_requested;
  }
}

void ProbeRun::directory_loaded(const ev::WorkspaceDirectoryLoaded& e) {
  if (!options_.files || state.file_arrived || e.entries.empty()) return;
  const protocol::WorkspaceDirectoryEntry* chosen = nullptr;
  for (const auto& entry : e.entries)
    if (entry.kind == "file" && (entry.name == "AGENTS.md" || entry.name.ends_with(".md"))) {
      chosen = &entry;
      break;
    }
  if (!chosen)
    for (const auto& entry : e.entries)
      if (entry.kind == "file") {
        chosen = &entry;
        break;
      }
  if (!chosen) return;
  const std::string path = join_listed_path(e.path, chosen->name);
  line("reading workspace file " + path);
  send(cmd::ReadWorkspaceFile{sid(), path});
}

void ProbeRun::file_loaded() {
  auto& s = state;
  s.file_arrived = true;
  if (!options_.files || s.bytes_requested || !s.files_root) return;
  const std::string path = fmt::format("{}/snapshots/session/read-image/workspace/red.png", *s.files_root);
  line("fetching file bytes " + path);
  send(cmd::FetchFile{path});
  s.bytes_requested = true;
}

void ProbeRun::watch_ready() {
  auto& s = state;
  if (!options_.watch || s.watch_done || !s.watch_dir) return;
  clock_.sleep(std::chrono::milliseconds(600));
  const auto path = watch_file(*s.watch_dir);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok =
      f != nullptr && std::fwrite(kWatchFileContent.data(), 1, kWatchFileContent.size(), f) == kWatchFileContent.size();
  const int error = errno;
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (ok)
    line("wrote " + path.string());
  else
    line(fmt::format("write failed: {}", std::strerror(error)));
}

void ProbeRun::watch_changed() {
  auto& s = state;
  if (!options_.watch) return;
  if (s.watch_dir) {
    std::error_code ignored;
    std::filesystem::remove(watch_file(*s.watch_dir), ignored);
  }
  send(cmd::UnwatchDirectory{});
  s.watch_done = true;
}

void ProbeRun::jobs_listed() {
  if (!options_.jobs || state.kill_requested) return;
  line("requesting kill of a missing job");
  send(cmd::KillJob{sid(), std::string(kMissingJobId)});
  state.kill_requested = true;
}

void ProbeRun::schedules_listed() {
  if (!options_.schedule || state.schedule_delete_sent) return;
  line("deleting a missing schedule");
  send(cmd::DeleteSchedule{sid(), std::string(kMissingScheduleId)});
  state.schedule_delete_sent = true;
}

void ProbeRun::terminal_opened(const ev::TerminalOpened& e) {
  state.screen = terminal::terminal_screen_new(e.cols, e.rows);
  send(cmd::ResizeTerminal{80, 20});
  send(cmd::WriteTerminal{std::string(kTerminalInput)});
}

void ProbeRun::terminal_frame(const json& frame) {
  auto& s = state;
  if (!s.screen) return;
  auto& screen = *s.screen;
  const std::string type = frame.is_object() && frame.contains("type") && frame["type"].is_string()
                               ? frame["type"].get<std::string>()
                               : std::string();
  const json* info = json_member(frame, "info");
  if (type == "state") {
    if (info && unsigned_member(*info, "cols") == 80u && unsigned_member(*info, "rows") == 20u) {
      if (!s.terminal_resized) line("terminal resized to 80\u00d720");
      s.terminal_resized = true;
      terminal::terminal_resize(screen, 80, 20);
    }
  } else if (type == "output") {
    if (const json* data = json_member(frame, "data"); data && data->is_string())
      terminal::terminal_feed(screen, data->get_ref<const std::string&>());
  } else if (type == "snapshot") {
    if (info) {
      auto cols = unsigned_member(*info, "cols");
      auto rows = unsigned_member(*info, "rows");
      if (cols && rows) terminal::terminal_resize(screen, *cols, *rows);
    }
    if (const json* text = json_member(frame, "screen"); text && text->is_string())
      terminal::terminal_feed(screen, text->get_ref<const std::string&>());
  }

  if (!s.sgr_verified) {
    for (const auto& row : terminal::terminal_screen_runs(screen)) {
      for (const auto& run : row)
        if (run.text.find(kTerminalMarker) != std::string::npos && run.foreground_set && run.foreground == 1) {
          line("terminal SGR color verified (red run)");
          s.sgr_verified = true;
          break;
        }
      if (s.sgr_verified) break;
    }
  }

  const std::string text = terminal::terminal_screen_lines(screen);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const auto& l : lines) {
    if (base::trim_unicode(l) != kTerminalMarker) continue;
    if (s.terminal_closed || !(s.sgr_verified && s.terminal_resized)) return;
    line("terminal screen after input:");
    for (std::size_t i = 0; i < lines.size() && i < 12; ++i) {
      std::string_view shown = lines[i];
      if (!shown.empty() && shown.back() == '\r') shown.remove_suffix(1);
      line(fmt::format("  | {}", shown));
    }
    send(cmd::CloseTerminal{});
    s.terminal_closed = true;
    return;
  }
}

}  // namespace veknative::probe
