// Width estimates, file kinds, bare URL links, host list records and error texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json_writer.hpp"
#include "base/utf8.hpp"
#include "model/autolink.hpp"
#include "model/error_texts.hpp"
#include "model/file_kind.hpp"
#include "model/host_records.hpp"
#include "model/text_estimate.hpp"

namespace veknative::model {
namespace {

using nlohmann::json;

TEST(Utf8, ValidationAndCounting) {
  EXPECT_TRUE(base::utf8_valid("héllo 文字 😀"));
  EXPECT_FALSE(base::utf8_valid("\xC0\xAF"));          // overlong
  EXPECT_FALSE(base::utf8_valid("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(base::utf8_valid("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(base::utf8_valid("abc\xE6\x96"));       // cut in the middle
  EXPECT_EQ(base::utf8_count("héllo 文字 😀"), 10u);
  EXPECT_EQ(base::utf8_count("a\xFF" "b"), 3u);  // a stray byte counts as one character
  EXPECT_EQ(base::utf8_prefix("文字化け", 2), "文字");
  EXPECT_EQ(base::utf8_suffix("文字化け", 1), "け");
  std::string s;
  base::utf8_append(s, U'😀');
  base::utf8_append(s, 0xD800);
  EXPECT_EQ(s, "😀\xEF\xBF\xBD");
  // Behind ASCII runs of every length (read a word at a time), a sequence is checked as alone.
  for (std::size_t n = 0; n < 20; ++n) {
    const std::string run(n, 'a'), tail(9, 'b');
    EXPECT_TRUE(base::utf8_valid(run + "文" + tail)) << n;
    EXPECT_FALSE(base::utf8_valid(run + "\xC0\xAF" + tail)) << n;
    EXPECT_FALSE(base::utf8_valid(run + "\x80" + tail)) << n;
    EXPECT_FALSE(base::utf8_valid(run + "\xE6\x96")) << n;
    EXPECT_EQ(base::utf8_lossy(run + "\xFF" + tail), run + "\xEF\xBF\xBD" + tail) << n;
  }
}

TEST(JsonWriter, AStringReadsBackAsItWasWritten) {
  const std::vector<std::string> texts = {
      "", "plain", std::string(300, 'x') + "\"quoted\"\\", "tab\tline\ncr\rbs\bff\f", std::string("nul\0ctl\x01\x1f\x7f", 10),
      "文字 😀 \"" + std::string(40, 'y'),
  };
  for (const auto& t : texts) {
    std::string out = "[";
    base::append_json_string(t, out);
    out += "]";
    const json read = json::parse(out, nullptr, false);
    ASSERT_FALSE(read.is_discarded()) << out;
    EXPECT_EQ(read.at(0).get<std::string>(), t) << out;
  }
  std::string out;
  base::append_json_string("a\"\x01", out);
  EXPECT_EQ(out, "\"a\\\"\\u0001\"");
}

TEST(TextEstimate, GlyphFactorsAndEllipsis) {
  EXPECT_FLOAT_EQ(glyph_width_factor(U'a', 10), 5.6f);
  EXPECT_FLOAT_EQ(glyph_width_factor(U' ', 10), 3.0f);
  EXPECT_FLOAT_EQ(glyph_width_factor(U'\u3000', 10), 10.0f);  // wide before white space
  EXPECT_FLOAT_EQ(glyph_width_factor(U'文', 10), 10.0f);
  EXPECT_FLOAT_EQ(glyph_width_factor(U'\U00020000', 10), 10.0f);

  EXPECT_EQ(ellipsize_to_width("", 0, 12), "");
  EXPECT_EQ(ellipsize_to_width("abc", -1, 12), "");
  EXPECT_EQ(ellipsize_to_width("abc", 1000, 12), "abc");
  EXPECT_EQ(ellipsize_to_width("ab", 10, 12), "a…");
  const std::string cjk = "一二三四五六七八九十";
  EXPECT_EQ(ellipsize_to_width(cjk, 120, 12), cjk);
  EXPECT_EQ(ellipsize_to_width(cjk + "壹", 120, 12), cjk + "…");
}

// Captions fitted into lines: the ellipsis's own width is kept free, so a cut text with its "…"
// never passes the lines' width (a plain cut at that width would: "abcde…" is 33.6 px of 30).
TEST(TextEstimate, FitTextToLines) {
  struct Case {
    std::string text;
    float width, size;
    int lines;
    std::string fitted;
  };
  const Case cases[] = {
      {"", 100, 10, 2, ""},
      {"一二三", 15, 10, 2, "一二三"},  // exactly the budget
      {"abc", 100, 10, 0, ""},        // no line: nothing, not even the ellipsis
      {"abc", 0, 10, 3, ""},
      {"abcd", 30, 10, 1, "abcd"},       // 22.4 px
      {"一二三四", 30, 10, 1, "一二…"},  // wide characters count whole
      {"    ", 12.5f, 10, 1, "    "},    // white space at 0.3
      {"abcdefghij", 30, 10, 1, "abcd…"},
      {"abcdefghij", 15, 10, 2, "abcd…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string fitted = fit_text_to_lines(c.text, c.width, c.size, c.lines);
    EXPECT_EQ(fitted, c.fitted);
    float estimate = 0;
    std::size_t pos = 0;
    while (pos < fitted.size()) estimate += glyph_width_factor(base::utf8_next(fitted, pos), c.size);
    EXPECT_LE(estimate, c.width * static_cast<float>(c.lines) + 1e-3f);
  }
}

TEST(TextEstimate, CollapseLongText) {
  EXPECT_TRUE(collapse_long_text("a\nb\nc\nd").second);
  EXPECT_FALSE(collapse_long_text("a\nb\nc").second);
  EXPECT_FALSE(collapse_long_text("a\nb\nc\n").second);  // final line feed starts no line
  EXPECT_FALSE(collapse_long_text(std::string(200, 'x')).second);
  EXPECT_TRUE(collapse_long_text(std::string(230, 'x')).second);
  EXPECT_FALSE(collapse_long_text("a\n").second);
  EXPECT_FALSE(collapse_long_text("").second);
  EXPECT_TRUE(collapse_long_text("\n\n\n\n").second);  // empty lines count one row each
  auto [text, collapsed] = collapse_long_text(std::string(30000, 'y'));
  EXPECT_TRUE(collapsed);
  EXPECT_EQ(base::utf8_count(text), 20001u);
}

TEST(FileKind, PreviewKinds) {
  const std::pair<const char*, PreviewKind> cases[] = {
      {"README.MD", PreviewKind::Markdown}, {"notes.markdown", PreviewKind::Markdown},
      {"Notes.Markdown", PreviewKind::Markdown}, {"index.HTM", PreviewKind::Html},
      {"logo.SVG", PreviewKind::Svg},       {"photo.JPEG", PreviewKind::Image},
      {"Makefile", PreviewKind::Text},      {".gitignore", PreviewKind::Text},
      {"file.", PreviewKind::Text},         {"dir/", PreviewKind::Text},
      {"data.sqlite3", PreviewKind::Binary}, {"lib.so", PreviewKind::Binary},
      {"a.o", PreviewKind::Binary},         {"x.7z", PreviewKind::Binary},
      {"archive.tar.gz", PreviewKind::Binary}, {"main.rs", PreviewKind::Text},
      {"style.css", PreviewKind::Text},     {"data.json", PreviewKind::Text},
      {"dir.d/file", PreviewKind::Text},    {"dir.d\\file", PreviewKind::Text},
      {"photo.png/", PreviewKind::Text},    {"C:\\x\\a.PCAP", PreviewKind::Binary},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(preview_kind_for_path(path), kind) << path;
}

TEST(FileKind, NameTests) {
  EXPECT_TRUE(is_image_path("x.png"));
  EXPECT_TRUE(is_image_path("X.PNG"));
  EXPECT_TRUE(is_image_path("a.jpeg"));
  EXPECT_TRUE(is_image_path(".png"));
  EXPECT_FALSE(is_image_path("png"));
  EXPECT_FALSE(is_image_path(".gi"));
  EXPECT_TRUE(is_markdown_path("a.MD"));
  EXPECT_FALSE(is_markdown_path("a.mdx"));
  EXPECT_TRUE(is_not_text_error("workspace-file/not-text", "anything"));
  EXPECT_TRUE(is_not_text_error("other", "file is not UTF-8 text"));
  EXPECT_FALSE(is_not_text_error("other", "binary"));
}

TEST(Autolink, WrapsBareAddressesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"see https://x/docs.", "see <https://x/docs>."},
      {"https://x/wiki/Foo_(bar)", "<https://x/wiki/Foo_(bar)>"},
      {"(see https://x/y)", "(see <https://x/y>)"},
      {"文档https://x/y，谢谢", "文档<https://x/y>，谢谢"},
      {"xhttps://x/y", "xhttps://x/y"},
      {"a.https://x/y", "a.https://x/y"},
      {"k=https://x/y", "k=https://x/y"},
      {"<https://x/y>", "<https://x/y>"},
      {"[docs](https://x/y)", "[docs](https://x/y)"},
      {"[docs][ref] https://x/z", "[docs][ref] <https://x/z>"},
      {"`https://x/y` and ``a ` https://x/q``", "`https://x/y` and ``a ` https://x/q``"},
      {"[https://x/y]", "[<https://x/y>]"},
      {"http://", "http://"},
      {"HTTPS://X/Y", "<HTTPS://X/Y>"},
      {"a https://x/y\r\nb https://x/z\r\n", "a <https://x/y>\r\nb <https://x/z>\r\n"},
      {"```\nhttps://x/in\n``\nhttps://x/still\n```\nhttps://x/out",
       "```\nhttps://x/in\n``\nhttps://x/still\n```\n<https://x/out>"},
      {"`` https://x/a", "`` <https://x/a>"},
      {"~~~~\nhttps://x/in\n~~~\nhttps://x/in2\n~~~~\nhttps://x/out",
       "~~~~\nhttps://x/in\n~~~\nhttps://x/in2\n~~~~\n<https://x/out>"},
      {"\\https://x/y", "\\https://x/y"},
      {"go to https://x/y!!", "go to <https://x/y>!!"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(autolink_bare_urls(in), out) << in;
}

TEST(Autolink, UnchangedInputIsHandedBack) {
  std::string text(100, 'z');
  text += " no address here";
  const char* data = text.data();
  std::string result = autolink_bare_urls(std::move(text));
  EXPECT_EQ(result.data(), data);  // the same buffer: no copy was made
  EXPECT_TRUE(brackets_unbalanced("a)b", '(', ')'));
  EXPECT_FALSE(brackets_unbalanced("(a)b", '(', ')'));
  EXPECT_EQ(find_matching_close("[a[b]\\]c]d", '[', ']'), 8u);
  EXPECT_FALSE(find_matching_close("[a[b]", '[', ']').has_value());
}

TEST(HostRecords, JobsSchedulesQuestionsAndTitles) {
  EXPECT_EQ(read_job_record(json::object()), JobRecord{});
  const auto job = read_job_record(
      json{{"status", ""}, {"startedAt", 17}, {"finishedAt", "later"}, {"progress", "3/4"}});
  EXPECT_EQ(job.status, "");
  EXPECT_DOUBLE_EQ(job.startedAt, 17.0);
  EXPECT_FALSE(job.finishedAt.has_value());
  EXPECT_EQ(job.progress, "3/4");
  EXPECT_EQ(read_job_record(json(5)).status, "unknown");
  EXPECT_EQ(read_schedule_item(json{{"scheduledAt", 5}, {"id", "s1"}}).scheduledAt, "");

  EXPECT_TRUE(read_questions(json{{"questions", json::object()}}).empty());
  const auto qs = read_questions(json::parse(
      R"({"questions":[{"question":"A?","options":[{"label":"x"},{"label":"y"}]},{"nope":1},{"question":"B?","multiSelect":true}]})"));
  ASSERT_EQ(qs.size(), 2u);
  EXPECT_EQ(qs[0].question, "A?");
  ASSERT_EQ(qs[0].options.size(), 2u);
  EXPECT_EQ(qs[0].options[1].label, "y");
  EXPECT_TRUE(qs[1].multi_select);

  EXPECT_EQ(session_fallback_title("ab12-cd34-ef56"), "Session ab12");
  EXPECT_EQ(session_fallback_title("abc"), "Session abc");
  EXPECT_EQ(session_fallback_title("-x"), "Session ");
}

TEST(ErrorTexts, ContextsAndPlainTexts) {
  const auto e = read_context_error("/no/such", vek::wire::Error("No such file or directory"));
  EXPECT_EQ(e.message, "read /no/such");
  EXPECT_EQ(e.full_text(), "read /no/such: No such file or directory");
  EXPECT_EQ(replace_context_error("/a/t.json", "/a/.t.json.1.tmp", vek::wire::Error("busy")).full_text(),
            "replace /a/t.json with /a/.t.json.1.tmp: busy");
  const auto ec = std::make_error_code(std::errc::permission_denied);
  EXPECT_EQ(runtime_create_error("/r", ec), "create /r: " + ec.message());

  EXPECT_EQ(fill_reason("Cast failed: {reason}", ""), "Cast failed: ");
  EXPECT_EQ(fill_reason("{reason} and {reason}", "x"), "x and x");
  EXPECT_EQ(fill_reason("no placeholder", "x"), "no placeholder");

}

}  // namespace
}  // namespace veknative::model

namespace veknative::model {
namespace {

// A program read as text (an ELF's zero bytes, or a page of replacement characters) is no text.
TEST(FileKind, BinaryContent) {
  const std::string elf("\x7f" "ELF\x02\x01\x01\0\0\0", 10);
  std::string lossy;
  for (int i = 0; i < 40; ++i) lossy += "ab\xEF\xBF\xBD";
  struct Case {
    std::string text;
    bool binary;
  };
  for (const Case& c : {Case{elf, true}, Case{lossy, true}, Case{"plain text\n", false}, Case{"", false},
                        Case{"caf\xC3\xA9 \xEF\xBF\xBD once in a long line of ordinary words", false},
                        Case{std::string(9000, 'a') + std::string(1, '\0'), false}}) {
    EXPECT_EQ(looks_binary(c.text), c.binary) << c.text.substr(0, 20);
  }
}

// A job with a finish time or an ended status offers no Kill.
TEST(Jobs, EndedByFinishTimeOrStatus) {
  struct Case {
    const char* status;
    bool finished;
    bool ended;
  };
  for (const Case& c : {Case{"running", false, false}, Case{"unknown", false, false}, Case{"starting", false, false},
                        Case{"exited", false, true}, Case{"killed", false, true}, Case{"failed", false, true},
                        Case{"completed", false, true}, Case{"running", true, true}}) {
    JobRecord job;
    job.status = c.status;
    if (c.finished) job.finishedAt = 1.7e12;
    EXPECT_EQ(job_ended(job), c.ended) << c.status << " " << c.finished;
  }
}

}  // namespace
}  // namespace veknative::model
