// The text table: every key in both languages, byte-exact samples, placeholder filling and the
// count, size and progress formatters.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "harness.hpp"
#include "ui/built/text_count.hpp"
#include "ui/text_keys/files.hpp"
#include "ui/text_keys/models.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/setup.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/tickets.hpp"
#include "ui/text_keys/ui.hpp"
#include "ui/text_keys/window.hpp"
#include "ui/label_join.hpp"
#include "ui/texts.hpp"
#include "test_paths.hpp"

using namespace veknative::ui;

namespace {

std::set<std::string> placeholders(std::string_view text) {
  std::set<std::string> out;
  static const std::regex re(R"(\{([a-z]+)\})");
  std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
    out.insert((*it)[1]);
  return out;
}

}  // namespace

TEST(UiTexts, EveryKeyResolvesInBothLanguagesWithTheSamePlaceholders) {
  int with_placeholders = 0;
  for (int k = 0; k < kUiTextCount; ++k) {
    if (!ui_text_key(k)) {
      // A retired key: its number names no text in either language.
      EXPECT_TRUE(ui_text_en(static_cast<UiTextKey>(k)).empty()) << k;
      EXPECT_TRUE(ui_text_zh(static_cast<UiTextKey>(k)).empty()) << k;
      continue;
    }
    auto key = *ui_text_key(k);
    std::string_view en = ui_text_en(key), chinese = ui_text_zh(key);
    ASSERT_FALSE(en.empty()) << k;
    ASSERT_FALSE(chinese.empty()) << k;
    EXPECT_LE(en.size(), 259u) << k;
    EXPECT_LE(chinese.size(), 225u) << k;
    for (std::string_view t : {en, chinese}) EXPECT_EQ(t.find_first_of("\r\t\\"), std::string_view::npos) << k;
    auto a = placeholders(en);
    EXPECT_EQ(a, placeholders(chinese)) << k;
    with_placeholders += !a.empty();
    EXPECT_EQ(ui_text(kEnglish, key), en);
    EXPECT_EQ(ui_text(kChinese, key), chinese);
  }
  // The generator counted them too, with its own reading of the tables.
  EXPECT_EQ(with_placeholders, kUiTextsWithPlaceholders);
  EXPECT_GT(with_placeholders, 0);
  EXPECT_FALSE(ui_text_key(-1));
  EXPECT_FALSE(ui_text_key(kUiTextCount));
}

// The compiled table equals the reviewed source tables line by line.
TEST(UiTexts, TableMatchesTheSourceTables) {
  for (auto [file, language] : {std::pair{"gen_texts_en.tsv", kEnglish}, {"gen_texts_zh.tsv", kChinese}}) {
    std::ifstream in(std::string(vektest::test_source_dir()) + "/../scripts/" + file);
    ASSERT_TRUE(in) << file;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      auto tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos);
      ASSERT_EQ(std::stoi(line.substr(0, tab)), n);
      std::string text = line.substr(tab + 1);  // "\n" in the table writes a line break
      for (auto at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) text.replace(at, 2, "\n");
      if (text.empty()) {
        EXPECT_FALSE(ui_text_key(n)) << file << " " << n << " is retired";
        EXPECT_EQ(ui_text_or_key(language, n), "ui-text-" + std::to_string(n));
      } else {
        EXPECT_EQ(ui_text(language, *ui_text_key(n)), text) << file << " " << n;
      }
      ++n;
    }
    // The feature folders' texts follow the shared keys.
    EXPECT_EQ(n, kUiSharedTextCount);
    EXPECT_GE(kUiTextCount, kUiSharedTextCount);
  }
}

TEST(UiTexts, SamplesAreCarriedOverByteForByte) {
  struct Case {
    UiTextKey key;
    const char* en;
    const char* chinese;
  } cases[] = {
      {text_key::BranchAlreadyOpening, "a branch is already opening", "已有分支正在创建"},
      {text_key::Zoom, "Zoom", "缩放"},
      {text_key::NpxCache, " (npx cache)", "（npx 缓存）"},
      {text_key::ModelListSavedBut, "the model list was saved but the API key could not be stored: ",
       "模型列表已保存，但 API Key 保存失败："},
      {text_key::DownloadingReceivedTotalPercent, "Downloading {received} / {total} · {percent}%", "正在下载 {received} / {total} · {percent}%"},
      {text_key::SavingRenamesFromSessions, "Saving renames \"{from}\" to \"{to}\"; sessions that named the old id pick another model.",
       "保存后「{from}」将改名为「{to}」；使用旧 ID 的会话需要重新选择模型。"},
      {text_key::PermissionDeniedUnderVek,
       "Permission denied under ~/.vek. A previous sudo run leaves root-owned files there; give them back with: "
       "sudo chown -R \"$(id -un)\" ~/.vek",
       nullptr},
      {text_key::Open, "Open", "打开"},
      {text_key::StepsExample, "Open settings", "打开设置\n切到深色模式"},  // an editor's example, on two lines
      {text_key::Now, "now", "刚刚"},
      {text_key::ReadOnly, "Read only", "只读"},
      {text_key::RegionSettings, "Region", "Region"},
      {text_key::Region, "Region", "区域"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui_text_en(c.key), c.en) << int(c.key);
    if (c.chinese) {
      EXPECT_EQ(ui_text_zh(c.key), c.chinese) << int(c.key);
    }
  }
}

TEST(UiTexts, FillReplacesEachPlaceholderOnceAndLeavesMissingOnes) {
  EXPECT_EQ(ui_text_fill(kEnglish, text_key::DownloadingReceivedTotalPercent, {}), "Downloading {received} / {total} · {percent}%");
  EXPECT_EQ(ui_text_fill(kEnglish, text_key::DownloadingReceivedTotalPercent, {{"received", "1 B"}}),
            "Downloading 1 B / {total} · {percent}%");
  // A value that holds a placeholder's name, an earlier pair's or a later one's, is put in as it is.
  EXPECT_EQ(ui_text_fill(kEnglish, text_key::DownloadingReceivedTotalPercent,
                         {{"received", "{percent}"}, {"total", "T"}, {"percent", "50 {total}"}}),
            "Downloading {percent} / T · 50 {total}%");
  // A pair the text does not hold changes nothing.
  EXPECT_EQ(ui_text_fill(kChinese, text_key::RoundStartedMax, {{"path", "x"}}), "轮次 {started}/{max}");
  EXPECT_EQ(text_goal_round(kChinese, -1, 9), "轮次 -1/9");
}

TEST(UiTexts, MissingKeyShowsTheKey) {
  EXPECT_EQ(ui_text_or_key(kEnglish, kUiTextCount), "ui-text-" + std::to_string(kUiTextCount));
  EXPECT_EQ(ui_text_or_key(kChinese, -5), "ui-text--5");
  EXPECT_EQ(ui_text_or_key(kChinese, 776), "打开");
}

TEST(UiTexts, FormatterTable) {
  const std::string sep = "\u2002\u00B7\u2002";
  EXPECT_EQ(text_todo_counts(kEnglish, 0, 0, 0), "");
  EXPECT_EQ(text_todo_counts(kEnglish, 2, 0, 5),
            ui_text_fill(kEnglish, text_key::CountCompleted, {{"count", "2"}}) + sep +
                ui_text_fill(kEnglish, text_key::CountPending, {{"count", "5"}}));
  EXPECT_EQ(text_todo_counts(kChinese, 0, 3, 0), "3 进行中");

  struct SizeCase {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 B"}, {512, "512 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"},
               {1048576, "1.0 MB"}, {12ull << 20, "12.0 MB"}, {3ull << 30, "3.0 GB"},
               {2048ull << 40, "2048.0 TB"}};
  for (const auto& c : sizes) EXPECT_EQ(byte_size_text(c.bytes), c.text) << c.bytes;

  struct ProgressCase {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    UiLanguage language;
    const char* text;
  } progress[] = {
      {512, std::nullopt, kEnglish, "Downloading 512 B…"},
      {1536, std::nullopt, kChinese, "正在下载 1.5 KB…"},
      {512, 1024, kEnglish, "Downloading 512 B / 1.0 KB · 50%"},
      {5, 0, kEnglish, "Downloading 5 B / 0 B · 0%"},
      {4096, 1024, kEnglish, "Downloading 4.0 KB / 1.0 KB · 100%"},
      {1, 8, kChinese, "正在下载 1 B / 8 B · 13%"},  // 12.5 rounds away from zero
      {1, 300, kEnglish, "Downloading 1 B / 300 B · 0%"},
  };
  for (const auto& c : progress) EXPECT_EQ(text_download_progress(c.language, c.received, c.total), c.text);

  EXPECT_EQ(text_update_available(kChinese, "0.2.54", "0.3.0"), "发现新版本：v0.2.54 → v0.3.0");
  EXPECT_EQ(text_installer_saved(kChinese, "/tmp/x"), "安装包已保存到 /tmp/x");
  EXPECT_EQ(text_install_started(kChinese, "/tmp/x"), "已调起系统安装：/tmp/x");
  EXPECT_EQ(text_installer_start_failed(kChinese, "denied"), "无法启动安装程序：denied");
  EXPECT_EQ(text_installer_folder_failed(kChinese, "e"), "无法打开安装包所在位置：e");
  EXPECT_EQ(text_installer_folder_opened(kChinese, "p"), "已打开安装包所在位置：p");
  EXPECT_NE(text_installer_downloaded(kEnglish, "p").find('p'), std::string::npos);
  EXPECT_NE(text_another_copy(kEnglish, "/opt/old").find("/opt/old"), std::string::npos);

  // The table as an artefact, for review.
  std::ofstream out(ui_artefact_dir() + "/formatters.txt");
  for (const auto& c : sizes) out << c.bytes << "\t" << byte_size_text(c.bytes) << "\n";
  for (const auto& c : progress)
    out << c.received << "/" << (c.total ? std::to_string(*c.total) : "-") << "\t"
        << text_download_progress(c.language, c.received, c.total) << "\n";
}

// A label joined to its value takes no space after a full-width colon.
TEST(UiTexts, LabelThenValue) {
  EXPECT_EQ(label_then("not sent:", "offline"), "not sent: offline");
  EXPECT_EQ(label_then("未发送：", "离线"), "未发送：离线");
  EXPECT_EQ(label_then(ui_text_zh(text_key::NoTextPreview), "/a.bin"), "没有可预览的文本：/a.bin");
  EXPECT_EQ(label_then("", "x"), " x");
}
