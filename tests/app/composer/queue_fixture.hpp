// The prompt queue's tests share a window on one session over the real SQLite store: the Host's
// queue and records as it sends them, the rows stored, and what the window says when the store
// cannot keep them.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "app/composer/actions.hpp"
#include "app/composer/messages.hpp"
#include "app_harness.hpp"
#include "queue_store/queue_store.hpp"
#include "ui/language.hpp"

namespace veknative::app::queue_fixture {

namespace ev = protocol::ev;
namespace fs = std::filesystem;

struct Item {
  std::string id;
  std::string text;
  int images = 0;
  std::string request;  // the request that queued it, as the Host names it; empty: none named
};

inline protocol::HostEvent inbox(std::vector<Item> items, std::string session = "s1") {
  nlohmann::json next = nlohmann::json::array();
  for (const auto& i : items) {
    nlohmann::json content = nlohmann::json::array({{{"type", "text"}, {"text", i.text}}});
    for (int n = 0; n < i.images; ++n) content.push_back({{"type", "image"}});
    nlohmann::json entry{{"id", i.id}, {"content", content}};
    if (!i.request.empty()) entry["source"] = {{"kind", "user"}, {"rpcId", i.request}};
    next.push_back(std::move(entry));
  }
  return ev::ControlProjection{std::move(session), "inbox", {{"next-turn", next}}, 1};
}

inline protocol::HostEvent busy_list() {
  ev::SessionList list;
  vek::wire::SessionSummary s;
  s.session_id = "s1";
  s.running = true;
  s.projections = nlohmann::json{{"values", {{"title", "Refactor"}}}};
  list.sessions.push_back(s);
  return list;
}

// A prompt of the user in the session's records, as the Host took it: its text, its time (ms since
// 1970) and the request it names, if any.
struct Taken {
  std::string text;
  double time;
  std::string request;
};

inline vek::wire::SessionWireEvent prompt_record(const Taken& t, double seq) {
  nlohmann::json source{{"kind", "user"}};
  if (!t.request.empty()) source["rpcId"] = t.request;
  nlohmann::json content = nlohmann::json::array({{{"type", "text"}, {"text", t.text}}});
  return {"user/message", seq, t.time, nlohmann::json{{"source", source}, {"content", content}}, false};
}

inline protocol::HostEvent records_of(const std::vector<Taken>& prompts) {
  protocol::SessionSnapshot s;
  s.session_id = "s1";
  for (const auto& p : prompts) s.records.push_back(prompt_record(p, static_cast<double>(s.records.size() + 1)));
  return ev::Snapshot{std::move(s)};
}

inline testing::HarnessOptions with_database(const fs::path& from, testing::HarnessOptions o = {}) {
  o.env = {{"LANG", "en_US.UTF-8"}};
  o.prepare_root = [from, then = std::move(o.prepare_root)](const fs::path& root) {
    if (!from.empty()) fs::copy_file(from, root / "queued-prompts.db");
    if (then) then(root);
  };
  return o;
}

// A window on session s1, whose records the Host sent (none yet when `records` is false).
struct Queue {
  explicit Queue(fs::path database = {}, testing::HarnessOptions options = {}, bool records = true)
      : h(with_database(database, std::move(options))) {
    testing::connect_chosen(h, {}, {busy_list()});
    model::set_selected_session(h.app().session_model, "s1");
    swap_draft(h.app().composer, std::string("s1"));
    if (records) host(records_of({}));
    h.take_commands();
  }
  App& app() { return h.app(); }
  void host(protocol::HostEvent e) {
    h.inject(std::move(e));
    h.tick();
  }
  std::vector<queue_store::QueuedPrompt> stored() {
    return *queue_store::queue_store_load_session(*app().queue_store.made(), "s1");
  }
  void send(const std::string& text, std::string image_bytes = {}) {
    app().composer.composer_editor.set_text(text);
    if (!image_bytes.empty())
      app().composer.composer_images.push_back(ComposerImage{"pic.png", "image/png",
                                                    std::make_shared<const std::string>(image_bytes), std::nullopt});
    h.deliver(msg::ComposerSend());
    host(ev::PromptAccepted{"s1", app().composer.prompt_road.deliveries.back().request_id});
  }
  testing::Harness h;
};

// Writes the write-ahead log into the database file so that a copy holds everything.
inline int checkpoint(App& app) {
  return sqlite3_wal_checkpoint_v2(app.queue_store.made()->native_handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                   nullptr);
}

inline std::vector<std::string> ids(const std::vector<queue_store::QueuedPrompt>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.item_id);
  return out;
}

// While this lives, this thread reaches files as an unprivileged user would: a folder's mode does
// not stop root. For a user who is not root nothing changes.
class FilesAsUser {
 public:
  FilesAsUser() : root_(::geteuid() == 0) {
    if (root_) (void)::setfsuid(65534);
  }
  ~FilesAsUser() {
    if (root_) (void)::setfsuid(0);
  }
  FilesAsUser(const FilesAsUser&) = delete;
  FilesAsUser& operator=(const FilesAsUser&) = delete;

 private:
  bool root_;
};

inline std::vector<std::string> stored_ids(const fs::path& database) {
  auto store = queue_store::QueueStore::open_at(database);
  if (!store) return {"(no store)"};
  auto rows = queue_store::queue_store_load_session(*store, "s1");
  return rows ? ids(*rows) : std::vector<std::string>{"(unreadable)"};
}

inline std::optional<std::string> window_notice(App& app, ui::UiLanguage language = ui::kEnglish) {
  return testing::worded_in(app.window.notice_line, language);
}

inline bool says_unkept(App& app) {
  const auto en = window_notice(app), zh = window_notice(app, ui::UiLanguage::Chinese);
  return en && en->find("The queued prompts cannot be kept on this computer right now") != std::string::npos && zh &&
         zh->find("目前无法在本机保存排队的消息") != std::string::npos;
}

}  // namespace veknative::app::queue_fixture
