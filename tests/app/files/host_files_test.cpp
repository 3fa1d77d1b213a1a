// The file views against the scripted fake Host through the real Host client: the App's requests
// go out as the client sends them and the fake's answers come back as the client reads them. A
// 20 MB text is paged in and its text view cut; a listing with bytes that are not UTF-8 shows them
// marked, one that is not JSON at all shows as a refused folder, and nothing the tree held is lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/files/messages.hpp"
#include "app/files/state.hpp"
#include "app/files/payloads.hpp"
#include "feature_views.hpp"
#include "app/sessions/state.hpp"
#include "app_harness.hpp"
#include "protocol/command_fixture.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/helpers.hpp"
#include "ui/palette.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A window connected to its Host whose file requests go through a Host client to the fake.
struct ThroughTheHost {
  explicit ThroughTheHost(fakes::FakeHost& host) : h(testing::english()), client(host) {
    testing::offscreen_gui();
    testing::connect_chosen(h);
    h.take_commands();
  }
  // Sends the App's file requests since the last call, one at a time, and hands the App the
  // events the client made of each answer.
  void exchange() {
    for (auto& command : h.take_commands()) {
      if (!std::holds_alternative<protocol::cmd::ReadFilePage>(command) &&
          !std::holds_alternative<protocol::cmd::ListExplorerDirectory>(command))
        continue;
      const std::size_t from = client.run.seen.size();
      client.events_of(std::move(command));
      for (std::size_t i = from; i < client.run.seen.size(); ++i) h.inject(client.run.seen[i]);
      h.tick();
    }
  }
  // The texts the view draws, in order.
  static std::vector<std::string> drawn(const toolkit::Element& view, toolkit::Size size) {
    toolkit::DrawnTextCollector collector;
    toolkit::render_to_image(view, size, 1, ui::app_theme(0));
    std::vector<std::string> out;
    for (const auto& l : collector.lines()) out.push_back(l.text);
    return out;
  }
  testing::Harness h;
  protocol::testing::CommandRun client;
};

std::string first_lines(const std::string& text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < n && at != std::string::npos; ++i) at = text.find('\n', at + (i > 0 ? 1 : 0));
  return text.substr(0, at);
}

// 20 MB of text from the Host: in short lines it comes a page at a time (800 lines, then 400 more
// on "load more"); in lines of half a megabyte the first page holds it all, and the text view
// shows the start of each line and draws only what is in view.
TEST(FilesThroughTheHost, ATwentyMegabyteTextIsPagedInAndItsTextViewCut) {
  testing::TempRoot dir;
  std::string short_lines, long_lines;
  for (int i = 0; i < 200000; ++i) short_lines += fmt::format("{:<99}\n", fmt::format("line {}", i));
  for (int i = 0; i < 40; ++i) {
    long_lines.append(499999, static_cast<char>('a' + i % 26));
    long_lines += '\n';
  }
  ASSERT_EQ(short_lines.size(), 20000000u);
  ASSERT_EQ(long_lines.size(), 20000000u);
  std::ofstream(dir.path() / "short.txt", std::ios::binary) << short_lines;
  std::ofstream(dir.path() / "long.txt", std::ios::binary) << long_lines;
  fakes::FakeHost host;
  fakes::serve_workspace_folder(host, dir.path());
  ThroughTheHost t(host);
  auto& a = t.h.app();
  const toolkit::Size pane{480, 700};
  a.window_size = pane;

  const std::string short_path = (dir.path() / "short.txt").string();
  t.h.deliver(msg::FilePreviewOpen(ScopedPath{"s1", short_path}));
  t.exchange();
  ASSERT_TRUE(a.files.file_preview);
  const FilePreview& shown = *a.files.file_preview;
  EXPECT_FALSE(shown.loading);
  EXPECT_FALSE(shown.error) << shown.error->render(ui::kEnglish);
  EXPECT_EQ(shown.lines_loaded, 800u);
  EXPECT_FALSE(shown.eof);
  EXPECT_EQ(shown.size, 20000000u);
  EXPECT_EQ(shown.text, first_lines(short_lines, 800));
  t.h.deliver(msg::FilePreviewLoadMore());
  t.exchange();
  EXPECT_EQ(a.files.file_preview->lines_loaded, 1200u);
  EXPECT_EQ(a.files.file_preview->text, first_lines(short_lines, 1200));
  ASSERT_TRUE(a.files.file_preview->content);
  EXPECT_EQ(a.files.file_preview->content->text(), a.files.file_preview->text);
  const auto requests = host.requests_to("/api/workspaceFiles/read");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].json_body()["payload"]["args"]["range"], json({{"limit", 400.0}, {"offset", 801.0}}));

  t.h.deliver(msg::FilePreviewOpen(ScopedPath{"s1", (dir.path() / "long.txt").string()}));
  t.exchange();
  ASSERT_TRUE(a.files.file_preview);
  const FilePreview& whole = *a.files.file_preview;
  EXPECT_TRUE(whole.eof);
  EXPECT_EQ(whole.lines_loaded, 40u);
  EXPECT_EQ(whole.text.size(), long_lines.size() - 1);  // the page's lines joined, no break after the last
  // Each line shows its first 10,000 characters (a longer one would take seconds to lay out), and
  // the whole its first 400,000.
  ASSERT_TRUE(whole.content);
  std::string lines_cut;
  for (int i = 0; i < 40; ++i) lines_cut += (i > 0 ? "\n" : "") + std::string(10000, static_cast<char>('a' + i % 26)) + "\xE2\x80\xA6";
  const std::string cut = ui::truncate_chars(lines_cut, 400000);
  const std::string view_text = whole.content->text();
  const auto differ = std::mismatch(cut.begin(), cut.end(), view_text.begin(), view_text.end());
  EXPECT_TRUE(view_text == cut) << "from byte " << (differ.first - cut.begin()) << " of " << cut.size() << " (shown " << view_text.size() << ")";
  // The view draws a screenful of the text's wrapped lines, not the 400,000 characters.
  std::size_t text_lines = 0;
  for (const auto& line : ThroughTheHost::drawn(*view_file_preview(a), pane)) text_lines += line.find("aaaa") != std::string::npos;
  EXPECT_GT(text_lines, 5u);
  EXPECT_LT(text_lines, 80u);
}

// Two listings the Host garbled: in "bad-bytes" a name is not UTF-8 (the client reads every
// malformed byte as U+FFFD, so the folder lists with the name so marked), in "bad-json" the reply
// stops in the middle (the folder is refused with the client's reason, in its own place). The
// root's listing stays as it was, and a refused folder opened once more is asked for again.
TEST(FilesThroughTheHost, AListingOfBadBytesIsMarkedAndOneThatIsNotJsonIsARefusedFolder) {
  fakes::FakeHost host;
  host.on_rpc("workspaceFiles/list", [](const json& args) {
    const std::string path = args.value("path", "");
    if (path == "/w/bad-bytes")
      return fakes::RpcReply::raw(R"({"rpcId":"{{rpcId}}","result":{"ok":true,"value":{"path":"/w/bad-bytes","entries":[{"name":"caf)"
                                  "\xE9\xFF"
                                  R"(.txt","type":"file","size":1}],"truncated":false}}})");
    if (path == "/w/bad-json") return fakes::RpcReply::raw(R"({"rpcId":"{{rpcId}}","result":{"ok":true,"value":{"path":"/w/bad-json","entries":[{"na)");
    return fakes::RpcReply::ok({{"path", path},
                                {"entries", json::array({{{"name", "bad-bytes"}, {"type", "directory"}},
                                                         {{"name", "bad-json"}, {"type", "directory"}},
                                                         {{"name", "a.txt"}, {"type", "file"}, {"size", 3}}})},
                                {"truncated", false}});
  });
  ThroughTheHost t(host);
  auto& a = t.h.app();
  auto& tree = a.files.tree;
  tree.open = true;
  tree.scope = "s1";
  tree.session_id = "s1";
  tree.root = "/w";
  tree.title = "w";
  tree.expanded = {"/w"};
  t.h.deliver(msg::ExplorerReload(std::nullopt));
  t.exchange();
  ASSERT_EQ(tree.listings.count("/w"), 1u);
  const DirListing root = tree.listings.at("/w");
  ASSERT_EQ(root.entries.size(), 3u);

  const std::string marked = "caf\xEF\xBF\xBD\xEF\xBF\xBD.txt";
  t.h.deliver(msg::ExplorerFolderToggled("/w/bad-bytes"));
  t.exchange();
  EXPECT_EQ(tree.listings.at("/w/bad-bytes"), (DirListing{{{marked, 1, false}}, false, std::nullopt}));
  t.h.deliver(msg::ExplorerFolderToggled("/w/bad-json"));
  t.exchange();
  const DirListing& refused = tree.listings.at("/w/bad-json");
  ASSERT_TRUE(refused.error);
  EXPECT_NE(refused.error->find("decode RPC response"), std::string::npos) << *refused.error;
  EXPECT_TRUE(refused.entries.empty());
  EXPECT_EQ(tree.listings.at("/w"), root);
  EXPECT_EQ(tree.listings.at("/w/bad-bytes").entries.size(), 1u);

  a.prefs.sidebar_width = 496;
  const auto texts = ThroughTheHost::drawn(*view_files_pane(a), {480, 600});
  const auto count = [&](const std::string& text) { return std::count(texts.begin(), texts.end(), text); };
  // The refusal stands under its folder's row (the last action's failure shows above the tree too).
  const auto row = std::find(texts.begin(), texts.end(), "bad-json");
  ASSERT_NE(row, texts.end());
  ASSERT_NE(row + 1, texts.end());
  EXPECT_EQ(row[1], ui::truncate_chars(*refused.error, 60));
  EXPECT_EQ(count(marked), 1);
  EXPECT_EQ(count("a.txt"), 1);

  // Closed and opened again, the refused folder is asked for again.
  const auto asked = [&] { return host.requests_to("/api/workspaceFiles/list").size(); };
  const std::size_t before = asked();
  t.h.deliver(msg::ExplorerFolderToggled("/w/bad-json"));
  t.h.deliver(msg::ExplorerFolderToggled("/w/bad-json"));
  t.exchange();
  EXPECT_EQ(asked(), before + 1);
  EXPECT_TRUE(tree.listings.at("/w/bad-json").error);
}

}  // namespace
}  // namespace veknative::app
