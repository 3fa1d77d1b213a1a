// A start on damaged stores, with the program started as a desktop launcher starts it (no
// configuration variable, fresh XDG folders, an English locale) against the fake Host: every file
// the window reads at its start holds bytes it cannot read. The window must connect all the same,
// name each of those files in its log with why it failed, say once on screen that its look
// (preferences.json) and the prompts kept for the queue (queued-prompts.db) could not be read, in
// English and in Chinese, and leave every damaged file byte for byte as it was (but for the kept
// address, which the address that connected replaces). The notice is in the user's words; why
// each file failed is in the log only. A switch of the cast mode then moves the damaged cast
// settings aside ("config.json.damaged"), saves the mode and says where they went on the status
// line and in the log. Pictures of the notice go to
// artefacts/damaged-stores.
//
//   e2e_walks damaged_stores <fake_host program> <screenshot folder>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "app/app.hpp"
#include "app/cast/messages.hpp"
#include "app/cast/state.hpp"
#include "app/kit/view_parts.hpp"
#include "app/window/state.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/walks.hpp"

namespace damaged_stores_walk {

namespace {

using namespace veknative;
namespace fs = std::filesystem;

int fail(const std::string& what) { return e2e::fail("damaged_stores", what); }

// Each store the window reads at its start, under the configuration folder, and the damaged bytes
// it finds there.
const std::map<std::string, std::string>& damaged_stores() {
  static const std::map<std::string, std::string> stores = {
      {"preferences.json", R"({"appearance": "light", "language": )"},
      {"queued-prompts.db", "SQLite format 3 -- the rest of its pages are gone"},
      {"host-address.json", R"({"url": )"},
      {"pairing.json", "{\"machine\""},
      {"relay.json", "{\"token\": \"tok"},
      {"relay-gui.json", "[1, 2"},
      {"collab/state.db", "not a database at all"},
      {"collab.json", R"({"enabled": true, "lan": {"bind": "127.0.0.1", )"},
      {"cast/sessions.json", R"({"version":1,"sessions":[{"id":)"},
      {"cast/displays.json", R"({"version":1,"displays":)"},
      {"cast/config.json", R"({"version":1,"service":)"},
      {"pc-preview/preview.json", "{display"},
      {"collab-guest.json", "{rooms"},
      {"i18n/notes/texts.json", "{\"en\": "},
  };
  return stores;
}

int run_window(const std::string& url, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--url", url, "--session", "s-main"});
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  auto notice = [&a](ui::UiLanguage language) {
    return a.window.notice_line ? a.window.notice_line->render(language) : std::string();
  };
  auto says_both = [&](ui::UiLanguage language, const char* look, const char* queue, const char* collab, const char* rooms) {
    // Each in the user's words: why a file did not read is for the log, not the screen.
    const std::string line = notice(language);
    return line.find(look) != std::string::npos && line.find(queue) != std::string::npos &&
           line.find(collab) != std::string::npos && line.find(rooms) != std::string::npos &&
           line.find("parse preferences") == std::string::npos &&
           line.find("parse ") == std::string::npos;
  };
  std::vector<e2e::Stage> stages = {
      {"", "the window did not connect, open its session, start its services and look at the cast stores on the damaged stores",
       [&a] {
         return a.session_model.connection == model::Connection::Connected && a.session_model.open_session &&
                a.window_services_started && a.cast.stores_looked_at;
       },
       [](std::string&) { return toolkit::Task{}; }},
      {"damaged_stores_notice_en.png", "the window did not say that its look and the queue's prompts could not be read",
       [&] {
         return says_both(ui::UiLanguage::English, "Your saved settings (preferences.json) could not be read",
                          "The prompts kept for the queue (queued-prompts.db) could not be read",
                          "The collaboration settings (collab.json) could not be read",
                          "The rooms shared in an earlier run could not be opened (collab/state.db)");
       },
       [&a](std::string&) {
         a.ui_language = ui::UiLanguage::Chinese;
         return toolkit::Task{};
       }},
      {"damaged_stores_notice_zh.png", "the Chinese window did not say it in Chinese",
       [&] {
         return says_both(ui::UiLanguage::Chinese, "无法读取已保存的设置（preferences.json）", "无法读取为队列保存的提示", "无法读取协作设置（collab.json）",
                          "无法打开上次共享的房间（collab/state.db）");
       },
       // The user switches casting off over the damaged cast settings.
       [](std::string&) { return toolkit::Task::done(app::root::M(app::msg::CastServiceModeSet(0))); }},
      {"damaged_stores_cast_mode_zh.png", "the status line did not say where the damaged cast settings were kept",
       [&a] {
         const std::string shown = a.window.status_notice ? a.window.status_notice->text.render(ui::UiLanguage::Chinese) : "";
         return shown.find("无法读取投屏设置，原文件已保留为 ") != std::string::npos &&
                shown.find("/veknative/cast/config.json.damaged，") != std::string::npos;
       },
       [](std::string&) { return toolkit::Task{}; }},
  };
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(45));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size); !failure.empty())
    return fail(failure + " (the notice line said: " + notice(ui::UiLanguage::English) + "; the status line: " +
                a.session_model.status_line + ")");
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks damaged_stores <fake_host> <screenshot folder>");
  if (argc >= 5 && std::string(argv[3]) == "run") return run_window(argv[4], argv[2], argc, argv);
  const fs::path shots = fs::absolute(fs::path(argv[2]).parent_path() / "damaged-stores");
  fs::create_directories(shots);
  e2e::WalkHost host;
  if (const std::string failure = e2e::start_walk_host("damaged-stores", argv[1], e2e::one_session_script("Damaged"), host);
      !failure.empty())
    return fail(failure);
  e2e::LauncherHome home{host.root / "launcher"};
  home.create();
  const fs::path config = home.config() / "veknative";
  for (const auto& [name, bytes] : damaged_stores()) {
    fs::create_directories((config / name).parent_path());
    std::ofstream(config / name, std::ios::binary) << bytes;
  }

  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return fail("this program's own path is unknown");
  const std::string program(self, static_cast<std::size_t>(n));
  // The window's log is what it writes on its standard streams.
  const fs::path log = host.root / "window.log";
  std::vector<std::string> env = home.environment("en_US.UTF-8");
  const pid_t pid = e2e::spawn_with_env({program, "damaged_stores", argv[1], shots.string(), "run", host.fake.url}, env, log);
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return fail("the window could not be started");
  const std::string written = e2e::read_text_or_empty(log);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("the window's run failed; it wrote:\n" + written);

  std::string missing;
  for (const auto& [name, bytes] : damaged_stores()) {
    const fs::path file = config / name;
    // A warning line that names the file and says why it did not read (more than its name).
    bool named = false;
    std::size_t at = 0;
    for (std::size_t end; !named && (end = written.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string_view line(written.data() + at, end - at);
      const auto where = line.find(file.string());
      named = line.find("[warning]") != std::string::npos && where != std::string::npos &&
              line.size() > where + file.string().size() + 4;
    }
    if (!named) missing += " " + name;
    // The cast mode switched over the damaged cast settings: their bytes are kept beside them.
    const fs::path kept = name == "cast/config.json" ? fs::path(file.string() + ".damaged") : file;
    if (name != "host-address.json" && e2e::read_text_or_empty(kept) != bytes) return fail(name + " was not kept as it was");
  }
  if (!missing.empty()) return fail("the log did not name the damaged" + missing + "; it held:\n" + written);
  // Each damaged store once, however many parts read it at start (the pairing store is read by the
  // pairing service, the relay's machine identity and the host name), and the pairing service
  // once more for the identity it uses instead of the store's; the log is English (but for a port
  // the pairing service cannot listen on, below); and why
  // preferences.json did not read is said in words, not in the JSON reader's own numbering.
  std::size_t pairing_lines = 0, not_durable_lines = 0;
  for (std::size_t at = 0, end; (end = written.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string_view line(written.data() + at, end - at);
    const bool pairing_store = line.find((config / "pairing.json").string()) != std::string_view::npos;
    if (pairing_store && line.find("pairing: store is not durable; using the shared fallback machine identity path=") != std::string_view::npos &&
        line.find(" machine_id=") != std::string_view::npos)
      ++not_durable_lines;
    else if (pairing_store)
      ++pairing_lines;
    if ((pairing_store || line.find((config / "preferences.json").string()) != std::string_view::npos) &&
        line.find("[json.exception") != std::string_view::npos)
      return fail("why a store did not read was said in the JSON reader's own numbering: " + std::string(line));
    // Chinese text is written in UTF-8 with lead bytes 0xE3..0xE9 (CJK) and 0xEF (full-width forms).
    // A pairing port that cannot be listened on (another program may hold it while the walk runs)
    // is logged in the words the LAN section shows, Chinese in every language.
    if (line.find("pairing") == std::string_view::npos || line.find("无法监听：") != std::string_view::npos) continue;
    for (const unsigned char c : line)
      if (c >= 0xE3 && c <= 0xEF) return fail("a pairing line of the English run's log is not in English: " + std::string(line));
  }
  if (pairing_lines != 1 || not_durable_lines != 1)
    return fail("the damaged pairing store was logged " + std::to_string(pairing_lines) + " times, and the identity used instead " +
                std::to_string(not_durable_lines) + " times; the log held:\n" + written);
  if (written.find("preferences.json: parse preferences: not JSON at line 1, column ") == std::string::npos)
    return fail("the log did not say in words why preferences.json did not read; it held:\n" + written);
  if (written.find("the file is kept as " + (config / "cast/config.json.damaged").string()) == std::string::npos)
    return fail("the log did not say where the damaged cast settings were kept; it held:\n" + written);
  if (e2e::read_text_or_empty(config / "cast/config.json").find("\"service\": \"off\"") == std::string::npos)
    return fail("the cast mode switched off was not saved: " + e2e::read_text_or_empty(config / "cast/config.json"));
  std::cout << "damaged_stores e2e: started as a launcher does on " << damaged_stores().size()
            << " damaged stores, the window connected, named each in its log once and in English, said in both languages that its look "
               "and the queue's prompts could not be read, kept every damaged file as it was, and a cast mode switch "
               "kept the damaged cast settings beside them and said where\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("damaged_stores", run);

}  // namespace damaged_stores_walk
