// The main window walked in Chinese: the sidebar, a transcript holding every item kind with a
// pending approval and question, the composer, the header, every overlay of the body and the
// settings pages are drawn, and every line the frame draws is read back. A Latin word fails the
// walk unless the walk's table of kept names lets it pass (product names, key names, units, the
// storage services' field names, each for its reason) or the walk's own fixtures put it there
// (titles, paths, code, the Host's words). The window before a
// session is chosen, and a refused attachment, are walked too. The English window is walked the
// same way for Chinese characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/cast/state.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/composer/payloads.hpp"
#include "app/files/state.hpp"
#include "app/git/state.hpp"
#include "app/settings/state.hpp"
#include "app/transcript/state.hpp"
#include "app/core/payload_names.hpp"
#include "app/sessions/messages.hpp"
#include "app/window/view_root.hpp"
#include "app/window/view_root_parts.hpp"
#include "root_fixtures.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "transcript_test_support.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/setup.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/text_lookup.hpp"
#include "ui/texts.hpp"
#include "view_probe.hpp"
#include "vek/wire/records/settings.hpp"

namespace veknative::app {
namespace chinese_walk_test {

using nlohmann::json;
namespace ev = protocol::ev;

// Runs of two or more ASCII letters.
std::set<std::string> latin_words(std::string_view text) {
  std::set<std::string> out;
  std::string word;
  auto flush = [&] {
    if (word.size() >= 2) out.insert(word);
    word.clear();
  };
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c))) word.push_back(c);
    else flush();
  }
  flush();
  return out;
}

// The words the Chinese texts keep in Latin letters, each for its reason; any other Latin word a
// Chinese text draws is a leak of English.
const char* const kKeptNames[] = {
    // names of the product, its parts and the services it speaks to
    "VEK Host Agent Lattice AI Git WebDAV Webhook", "Open Model Index",
    // key names on the keyboard
    "Ctrl Alt",
    // units, formats and protocol words shown as written
    "GiB MiB Token ID JSON HTTP HMAC SHA ZIP POST PUT",
    // the object-storage form's fields, named as the storage services' own consoles name them
    "Access key Secret key Bucket Endpoint Region Path-style",
    // webhook formats: the values the user writes in the setting
    "generic slack feishu",
    // the Host's own terms, which the Chinese texts keep as written: its profile document and the
    // worktree a collaboration runs its checks in
    "profile worktree",
    // the built-in thinking levels, named in English in both languages as the Host names them
    "Off Low Medium High Max",
};

// Words the walk lets pass: what its fixtures (and the shared overlay fixtures) give as data, and
// the names, ids, code and units the views show as they are.
const char* const kKeptTexts[] = {
    // the walk's fixtures: titles, paths, code, tool names, the Host's ids and words
    "veknative work src main cpp bash read grep cmake build target mod txt CMakeLists ls pwd client",
    "set(CMAKE_CXX_STANDARD 20) error quota",
    // the shared overlay fixtures
    "This PC Living room TV Tablet png main rejected fetch first Lab phone android tv-1 tv-main pad-1 pad vm/main",
    "Refactor the parser Queued prompt number that never went out", "https example com docs guide",
    "feature root view fix escape order",
    // names: key names of shortcuts, the author and contact address of the About dialog, the
    // platform and build kind it reports
    "Shift Tab Enter Esc", "The VEKNative developers", "veknative@example.org", "linux x86_64 release",
    // code: the composer's slash commands, a git command in a hint, the collaboration page's
    // example check command and webhook address
    "compact export file model", "git status", "npm test --silent https://hooks.example.com/hooks/collab",
    // units
    "px tok",
    // the cloud storage page: the storage services' product names, the default key prefix and
    // the placeholders' example values, shown as they are in both languages
    "AWS COS OBS TOS OSS BOS Kodo Cloudflare MinIO", "vek-artifacts", "https s3 us-east-1 amazonaws com AKIA cdn example vek",
    "my-bucket",
    // the Host client's own words for a lost connection (the system's error text)
    "GET http 127.0.0.1 4100 connect Connection refused",
};

// The Host's news the walk's states leave on the status line at the window's foot: the Host's news
// reads in English in both languages, as the Host's own log does. Only there, and only these.
const char* const kHostNews[] = {
    "question requested",
    "2 session(s)",
    "disconnected: GET http://127.0.0.1:4100/connect: Connection refused",
};

struct Walk {
  std::set<std::string> allowed;
  std::map<std::string, std::set<std::string>> leaks;  // word -> the lines it was seen in
  std::vector<std::string> last_lines;                  // what the last look drew

  bool drew(std::string_view text) const {
    return std::find(last_lines.begin(), last_lines.end(), text) != last_lines.end();
  }

  Walk() {
    for (const char* t : kKeptNames)
      for (auto& w : latin_words(t)) allowed.insert(w);
    for (const char* t : kKeptTexts)
      for (auto& w : latin_words(t)) allowed.insert(w);
    // The About dialog shows where this program runs from.
    for (auto& w : latin_words(std::filesystem::read_symlink("/proc/self/exe").string())) allowed.insert(w);
  }

  void look(const App& a, const std::string& state) {
    toolkit::DrawnTextCollector drawn;
    auto image = toolkit::render_to_image(view_root(a), a.window_size, 1, ui::app_theme(a.appearance));
    ASSERT_FALSE(image.isNull()) << state;
    // The walk's own states (the overlays have pictures of their own elsewhere) are kept for review.
    if (state.find(' ') != std::string::npos) {
      std::string file = state;
      std::replace(file.begin(), file.end(), ' ', '_');
      testing::save_artefact(image, "chinese_walk", file);
    }
    EXPECT_FALSE(drawn.lines().empty()) << state;
    last_lines.clear();
    for (const auto& line : drawn.lines()) last_lines.push_back(line.text);
    const float foot = a.window_size.height - 8 - kStatusLineHeight;
    for (const auto& line : drawn.lines()) {
      const bool host_news = line.bounds.y >= foot && std::find(std::begin(kHostNews), std::end(kHostNews), line.text) != std::end(kHostNews);
      if (host_news) continue;
      for (const auto& w : latin_words(line.text))
        if (!allowed.count(w)) leaks[w].insert(state + ": " + line.text);
    }
  }
};

protocol::HostEvent waterfall(std::string event, std::string id, json request) {
  return ev::Waterfall{std::move(event), std::move(id), "s1", std::move(request), "client-1"};
}

std::vector<testing::Entry> every_kind() {
  using namespace testing;
  return {
      user(1, "为什么模块在构建机上编译失败？"),
      tool(2, "call_a", "bash", R"({"command":"cmake --build build --target mod1","description":"构建模块"})",
           out("[1/2] 编译\n[2/2] 链接\n")),
      tool(3, "call_b", "read", R"({"path":"/work/src/main.cpp"})"),  // still running
      tool(4, "call_c", "grep", R"({"pattern":"TODO","path":"src"})", out("没有找到", true)),
      reply(5, "## 结论\n\n构建机用的是**旧编译器**，见 `CMakeLists.txt`：\n\n```cmake\nset(CMAKE_CXX_STANDARD 20)\n```\n\n- 升级镜像\n- 固定工具链\n",
            "先看构建日志，再比较编译器版本。"),
      notice(6, "turn ended: error \xE2\x80\x94 quota"),
      user(7, "好的，继续。"),
  };
}

// A connected App in `language` with a workspace of two sessions, the first open on `items`
// unless `open` is false (then none is selected).
void furnish_in(testing::Harness& h, UiLanguage language, const std::vector<testing::Entry>& items, bool open) {
  App& a = h.app();
  testing::connect_with_sessions(h, {"s1", "s2"});
  a.ui_language = language;
  a.window_size = {1440, 900};
  if (!open) {
    a.session_model.selected_session_id.reset();
    a.session_model.open_session.reset();
    return;
  }
  model::set_selected_session(a.session_model, "s1");
  testing::open_session_with(a, items);
}

// The Chinese window, its session open on every item kind.
void furnish(testing::Harness& h, bool open = true) { furnish_in(h, UiLanguage::Chinese, every_kind(), open); }

TEST(ChineseWalk, TheMainViewsShowNoEnglishWord) {
  testing::gui();
  testing::Harness h;
  App& a = h.app();
  furnish(h);
  h.inject(waterfall("approval/request", "ap-1", {{"toolName", "bash"}, {"reason", "运行 `pwd`"}}));
  h.inject(waterfall("user-questions/request", "qu-1",
                     {{"questions", {{{"id", "q1"}, {"question", "用哪一个？"}, {"options", {{{"label", "甲"}}, {{"label", "乙"}}}}}}}}));
  h.tick();
  a.git.current_branch_text = "main";

  Walk walk;
  walk.look(a, "main window");
  for (const auto& c : testing::overlay_cases()) {
    testing::Harness fresh;
    furnish(fresh);
    c.open(fresh.app());
    walk.look(fresh.app(), c.name);
  }
  // The settings window over a Host that described its settings (the footer tells of its document).
  vek::wire::SettingsDescribeValue described;
  described.writable = true;
  described.has_document = true;
  a.session_model.settings = described;
  for (std::uint8_t section : {0, 1, 2, 3, 4, 5, 6, 7}) {
    a.overlay = overlay::Dialog{DialogKind::Settings};
    a.settings.settings_section = section;
    walk.look(a, "settings page " + std::to_string(section));
  }
  EXPECT_TRUE(walk.drew(ui::ui_text_zh(ui::text_key::ProfileDocumentPresent)));
  a.session_model.settings.reset();
  close_overlay<overlay::Dialog>(a.overlay);
  h.deliver(msg::SidebarSearchToggle());
  walk.look(a, "sidebar search");
  h.deliver(msg::SidebarSearchToggle());

  // A pasted image over the size limit: the refusal shows under the composer.
  PastedImage big;
  big.png = std::make_shared<const std::string>(std::string(21 * 1024 * 1024, 'x'));
  big.width = big.height = 4000;
  h.deliver(msg::ClipboardImageRead(big));
  walk.look(a, "attachment refused");
  EXPECT_TRUE(walk.drew(ui::ui_text_zh(ui::text_key::PastedImageLargerThan)));
  a.composer.composer_notice.reset();

  // A reply streaming in with its reasoning, then the connection lost while it does.
  a.transcript.show_reasoning = true;
  a.session_model.open_session->active_attempt = vek::wire::StreamingAttempt{"a1", "正在对比两次构建的日志……", "先看日志。", 1, 1, true};
  walk.look(a, "streaming reply");
  h.inject(ev::Disconnected{"GET http://127.0.0.1:4100/connect: Connection refused"});
  h.tick();
  walk.look(a, "connection lost");

  // Before a session is chosen, and with one chosen whose history has not arrived yet.
  testing::Harness bare;
  App& b = bare.app();
  furnish(bare, false);
  walk.look(b, "no session selected");
  EXPECT_TRUE(walk.drew(ui::ui_text_zh(ui::text_key::NoSession)));
  model::set_selected_session(b.session_model, "s2");
  walk.look(b, "session still loading");
  EXPECT_FALSE(walk.drew(ui::ui_text_zh(ui::text_key::NoSession)));

  for (const auto& [word, lines] : walk.leaks) {
    std::string where;
    for (const auto& l : lines) where += "\n    " + l;
    ADD_FAILURE() << "\"" << word << "\" drawn in Chinese:" << where;
  }
}

// Characters of the Chinese interface: CJK punctuation, kana, ideographs and the full-width
// punctuation of Chinese sentences (not the full-width plus that English texts use as a glyph).
bool chinese_character(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF1F && c != 0xFF0B);
}

// Texts in Chinese script that the English window shows, each for its reason.
std::vector<std::string> english_exceptions() {
  return {
      // The language picker names each language in its own script.
      std::string(ui::ui_text_en(ui::text_key::OtherLanguageName)),
      // The local workspace's badge mark is the same in both languages.
      std::string(ui::ui_text_zh(ui::text_key::LocalWorkspaceInitial)),
  };
}

// The same window in English: no line it draws holds a Chinese character, but for the exceptions.
TEST(EnglishWalk, TheMainViewsShowNoChinese) {
  testing::gui();
  std::map<std::string, std::set<std::string>> leaks;  // state -> lines
  const auto exceptions = english_exceptions();
  auto look = [&](const App& a, const std::string& state) {
    toolkit::DrawnTextCollector drawn;
    ASSERT_FALSE(toolkit::render_to_image(view_root(a), a.window_size, 1, ui::app_theme(a.appearance)).isNull()) << state;
    EXPECT_FALSE(drawn.lines().empty()) << state;
    for (const auto& line : drawn.lines()) {
      std::string text = line.text;
      for (const auto& allowed : exceptions)
        for (auto at = text.find(allowed); at != std::string::npos; at = text.find(allowed)) text.erase(at, allowed.size());
      for (char32_t c : QString::fromStdString(text).toUcs4())
        if (chinese_character(c)) {
          leaks[state].insert(line.text);
          break;
        }
    }
  };
  auto furnish_en = [](testing::Harness& h, bool open = true) {
    using namespace testing;
    furnish_in(h, UiLanguage::English,
               {user(1, "Why does the module fail on the build machine?"),
                tool(2, "call_a", "bash", R"({"command":"cmake --build build","description":"build"})", out("[1/2] ok\n")),
                reply(5, "## Finding\n\nThe runner uses an **old compiler**.", "Read the log first."),
                notice(6, "turn ended: error \xE2\x80\x94 quota"), user(7, "Go on.")},
               open);
  };

  testing::Harness h;
  App& a = h.app();
  furnish_en(h);
  h.inject(waterfall("approval/request", "ap-1", {{"toolName", "bash"}, {"reason", "run `pwd`"}}));
  h.inject(waterfall("user-questions/request", "qu-1",
                     {{"questions", {{{"id", "q1"}, {"question", "Which one?"}, {"options", {{{"label", "A"}}, {{"label", "B"}}}}}}}}));
  h.tick();
  a.git.current_branch_text = "main";
  look(a, "main window");
  for (const auto& c : testing::overlay_cases()) {
    testing::Harness fresh;
    furnish_en(fresh);
    c.open(fresh.app());
    look(fresh.app(), c.name);
  }
  for (std::uint8_t section : {0, 1, 2, 3, 4, 5, 6, 7}) {
    a.overlay = overlay::Dialog{DialogKind::Settings};
    a.settings.settings_section = section;
    look(a, "settings page " + std::to_string(section));
  }
  close_overlay<overlay::Dialog>(a.overlay);
  testing::Harness bare;
  furnish_en(bare, false);
  look(bare.app(), "no session selected");

  for (const auto& [state, lines] : leaks) {
    std::string where;
    for (const auto& l : lines) where += "\n    " + l;
    ADD_FAILURE() << state << " draws Chinese in English:" << where;
  }
}

}  // namespace chinese_walk_test
}  // namespace veknative::app
