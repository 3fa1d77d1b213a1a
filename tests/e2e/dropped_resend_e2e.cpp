// Two prompts an earlier run kept, queued again when the Host drops the first of them, with the
// program started as a desktop launcher starts it (no configuration variable, fresh XDG folders).
// The store holds two prompts of the session that its records do not name; the window offers
// both, and "Queue them again" sends them: the Host closes the first call unanswered and takes the
// second. The window offers the dropped prompt again, in English and in Chinese, and keeps it, and
// only it; started again (in a Chinese locale) it still offers that prompt and never the one the
// Host took, which reached the Host once. Pictures of each offer.
//
//   e2e_walks dropped_resend <fake_host program> <screenshot folder>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "base/config_root.hpp"
#include "model/session_model.hpp"
#include "queue_store/queue_store.hpp"
#include "e2e/support/boot_window.hpp"
#include "e2e/support/e2e_support.hpp"
#include "e2e/support/launcher.hpp"
#include "e2e/support/queue_rows.hpp"
#include "e2e/support/walks.hpp"
#include "e2e/support/window_clicks.hpp"

namespace dropped_resend_walk {

namespace {

using namespace veknative;
using json = nlohmann::json;
using e2e::Stage;
namespace fs = std::filesystem;

constexpr const char* kToken = "dropped-resend-token";
constexpr const char* kFirst = "Update the changelog.";
constexpr const char* kSecond = "Tag the release.";

int fail(const std::string& what) { return e2e::fail("dropped_resend", what); }

// One idle session with an empty queue, whose records name neither kept prompt; the Host closes
// the first prompt call unanswered and takes every one after.
json script() {
  json s = e2e::one_session_script("Release");
  s["rpcOnce"]["session/prompt"] = json::array({{{"drop", true}}});
  s["streams"]["session/follow"] = {
      {"items", e2e::snapshot_items("Release", "/work/veknative", e2e::user_chat_records({"Bump the version.", "Bumped."}))}};
  s["streams"]["session/control"] = e2e::queue_control_stream("s-main", json::array());
  return s;
}

bool leave_earlier_run(const fs::path& database) {
  fs::create_directories(database.parent_path());
  auto store = queue_store::QueueStore::open_at(database);
  return store && queue_store::queue_store_replace_session(
                      *store, "s-main", {e2e::kept_row("a", kFirst, "req-a", 2), e2e::kept_row("b", kSecond, "req-b", 2)});
}

// The prompt texts the Host was asked to run, in the order the calls came.
std::vector<std::string> prompts_sent(const fs::path& log) {
  std::vector<std::string> out;
  for (const auto& r : e2e::request_log(log)) {
    if (!r.value("target", "").starts_with("/api/session/prompt")) continue;
    const std::string body = r.value("body", "");
    out.push_back(body.find(kFirst) != std::string::npos ? kFirst : body.find(kSecond) != std::string::npos ? kSecond : body);
  }
  return out;
}

std::string offered(const app::App& a) {
  std::string out;
  if (const auto& offer = a.composer.queue_restore_offer)
    for (const auto& item : offer->items) out += " \"" + item.text + "\"";
  return out.empty() ? " nothing" : out;
}

bool offers_only(const app::App& a, const std::string& text) {
  const auto& offer = a.composer.queue_restore_offer;
  return offer && offer->items.size() == 1 && offer->items[0].text == text;
}

int run_window(const std::string& which, const std::string& url, const fs::path& log, const fs::path& shots, int argc, char** argv) {
  QGuiApplication qapp(argc, argv);
  e2e::BootedWindow booted = e2e::boot_main_window({"--url", url, "--session", "s-main"});
  if (!booted.window) return fail(booted.error);
  app::App& a = booted.window->app();
  const auto& m = a.session_model;
  const fs::path database = base::config_root() / queue_store::kQueueDatabaseName;
  auto everywhere = [&a] { return QRect(0, 0, int(a.window_size.width), int(a.window_size.height)); };
  auto open = [&m] {
    return m.connection == model::Connection::Connected && m.open_session && m.open_session->session_id == "s-main" &&
           m.open_session->events.size() >= 2;
  };
  auto sent = std::make_shared<std::vector<std::string>>();
  // The prompt the Host dropped in the first run: the first it was asked to run.
  const std::vector<std::string> earlier = prompts_sent(log);
  const std::string dropped = earlier.empty() ? std::string() : earlier.front();
  std::vector<Stage> stages;
  if (which == "1") {
    stages = {
        {"dropped_resend_offer_en.png", "the window did not offer the two kept prompts",
         [&] {
           return open() && a.composer.queue_restore_offer && a.composer.queue_restore_offer->items.size() == 2 &&
                  e2e::window_shows(a, "2 queued message(s) from this session never went out");
         },
         [&](std::string& error) {
           return e2e::click_on(a, [](const app::Message& msg) { return msg.kind() == app::kind::QueueRestoreAccept; }, everywhere,
                                "Queue them again button")(error);
         }},
        {"dropped_resend_again_en.png", "after the Host dropped one of the two prompts queued again, the window did not offer it again",
         [&] {
           *sent = prompts_sent(log);
           return sent->size() >= 2 && offers_only(a, sent->front()) && e2e::window_shows(a, "Queue from the last run") &&
                  e2e::window_shows(a, sent->front()) && e2e::window_shows(a, "Queue them again");
         },
         [&](std::string& error) {
           if (sent->size() != 2 || sent->at(0) == sent->at(1))
             error = "the Host was asked " + std::to_string(sent->size()) + " time(s) to run a prompt, not once each";
           else if (!e2e::window_shows(a, "1 queued message(s) from this session never went out"))
             error = "the offer does not say that one prompt never went out";
           a.ui_language = ui::UiLanguage::Chinese;
           return toolkit::Task{};
         }},
        {"dropped_resend_again_zh.png", "the Chinese window did not offer the dropped prompt again",
         [&] {
           return offers_only(a, sent->front()) && e2e::window_shows(a, "上次的排队消息") &&
                  e2e::window_shows(a, "这个会话还有 1 条排队消息没有发出去") && e2e::window_shows(a, "继续排队");
         },
         [&](std::string&) {
           a.ui_language = ui::UiLanguage::English;
           return toolkit::Task{};
         }},
        {"", "the window did not keep the dropped prompt, and it alone, for the next start in " + database.string(),
         [&] { return e2e::stored_queue_rows(database, "s-main") == 1; }, [](std::string&) { return toolkit::Task{}; }},
    };
  } else {
    stages = {
        {"dropped_resend_next_start_zh.png", "started again, the window did not offer the dropped prompt (and it alone)",
         [&] {
           return open() && offers_only(a, dropped) && e2e::window_shows(a, "上次的排队消息") &&
                  e2e::window_shows(a, "这个会话还有 1 条排队消息没有发出去") && e2e::window_shows(a, dropped);
         },
         [](std::string&) { return toolkit::Task{}; }},
    };
  }
  e2e::StageWalk walk(std::move(stages), shots, std::chrono::seconds(30));
  const toolkit::Size size{a.window_size.width, a.window_size.height};
  if (const std::string failure = e2e::run_walk(toolkit::program_of(a), std::move(booted.handed->start_task), walk, size);
      !failure.empty())
    return fail("run " + which + ": " + failure + " (offered:" + offered(a) + "; the window drew: " + e2e::drawn_words(a) + ")");
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return fail("usage: e2e_walks dropped_resend <fake_host> <screenshot folder>");
  const fs::path shots = fs::absolute(argv[2]);
  if (argc >= 7 && std::string(argv[3]) == "run") return run_window(argv[4], argv[5], argv[6], shots, argc, argv);
  fs::create_directories(shots);
  e2e::WalkHost host;
  e2e::WalkHostOptions options;
  options.record_flag = "--request-log";
  options.record_name = "requests.jsonl";
  options.token = kToken;
  if (const std::string failure = e2e::start_walk_host("dropped-resend", argv[1], script(), host, options); !failure.empty())
    return fail(failure);
  e2e::LauncherHome home{host.root / "launcher"};
  home.create();
  if (!leave_earlier_run(home.config() / "veknative" / queue_store::kQueueDatabaseName))
    return fail("the earlier run's queue could not be written");
  for (const auto& [which, lang] : {std::pair{"1", "C.UTF-8"}, std::pair{"2", "zh_CN.UTF-8"}})
    if (const std::string failure = e2e::run_self_as_launcher(
            {"dropped_resend", argv[1], shots.string(), "run", which, host.fake.url, host.record_file.string()}, home,
            host.root / (std::string("window-") + which + ".log"), lang);
        !failure.empty())
      return fail(failure);
  const auto sent = prompts_sent(host.record_file);
  host.fake.stop();
  if (sent.size() != 2 || sent[0] == sent[1])
    return fail("over both runs the Host was asked " + std::to_string(sent.size()) + " time(s) to run a prompt, not once each");
  std::cout << "dropped_resend e2e: started as a launcher does, the window queued two kept prompts again; the Host dropped \""
            << sent[0] << "\" and took \"" << sent[1]
            << "\" once; the window offered the dropped one again in English and in Chinese, kept it alone, and offered it "
               "again at the next start\n";
  return 0;
}

const veknative::e2e::WalkEntry registered("dropped_resend", run);

}  // namespace dropped_resend_walk
