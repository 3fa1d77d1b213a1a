// The transcript's cards and their helpers: tool output lines, argument and image rows, step
// details, icons and labels, turn starts and previews, the shimmer, the question state, reply
// times; hostile input that must still lay out; and offscreen sheets of every card kind in both
// languages and appearances, kept under the build folder's artefacts for review.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <QGuiApplication>
#include <QBuffer>
#include <QImage>

#include "app/app.hpp"
#include "app/composer/state.hpp"
#include "app/pictures/state.hpp"
#include "app/transcript/state.hpp"
#include "app/files/state.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/payloads.hpp"
#include "app/composer/views.hpp"
#include "app/transcript/views.hpp"
#include "app/window/views.hpp"
#include "app_harness.hpp"
#include "app_operations.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/transcript.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/text_lookup.hpp"
#include "transcript_test_support.hpp"
#include "ui/palette.hpp"
#include "view_probe.hpp"
#include "test_paths.hpp"

namespace veknative::app {
namespace {

namespace tk = toolkit;
using namespace transcript;
using testing::notice;
using testing::out;
using testing::reply;
using testing::tool;
using testing::user;
using testing::Entry;

using testing::gui;

TEST(TranscriptTools, OutputBlockCutsLinesAndCountsTheHiddenOnes) {
  std::string nineteen;
  for (int i = 0; i < 19; ++i) nineteen += "line " + std::to_string(i) + "\n";
  auto compact = output_lines(nineteen, false);
  EXPECT_EQ(compact.total, 19u);
  EXPECT_EQ(compact.lines.size(), 4u);
  EXPECT_EQ(compact.hidden, 15u);
  EXPECT_TRUE(compact.shown.ends_with("\n… 15 more lines"));
  auto detailed = output_lines(nineteen, true);
  EXPECT_EQ(detailed.lines.size(), 18u);
  EXPECT_EQ(detailed.hidden, 1u);
  EXPECT_EQ(output_lines("a\r\nb\r\n", false).shown, "a\nb");
  EXPECT_EQ(output_lines("a\n\nb", false).lines.size(), 3u);
  EXPECT_EQ(output_lines("", false).total, 0u);
  const std::string cjk150 = [] { std::string s; for (int i = 0; i < 150; ++i) s += "汉"; return s; }();
  EXPECT_EQ(output_lines(cjk150, false).shown, cjk150);
  EXPECT_EQ(output_lines(std::string(151, 'x'), false).shown, std::string(150, 'x') + "…");
}

// What a tool's output shows (its card's preview and, failed, its line in a group of calls) is
// worked out once and kept: shown again after the session's render caches were cleared it is
// what a first drawing shows, and where the text it came from went and another lies in its place,
// the other one's.
TEST(TranscriptTools, AnOutputShowsWhatItsTextSaysWhateverWasDrawnBefore) {
  testing::offscreen_gui();
  // Texts that differ only in their middle, between runs of escapes that draw nothing.
  const auto padded = [&](std::string middle) {
    std::string edge;
    while (edge.size() < 64) edge += "\x1b[0m";
    return edge + "\n" + middle + "\n" + edge;
  };
  struct Case {
    const char* what;
    const char* tool;
    bool error;
    std::string text, other;
  };
  const Case cases[] = {
      {"a command's output", "bash", false, padded("\x1b[32mbuilt target one\x1b[0m"), padded("\x1b[32mbuilt target two\x1b[0m")},
      {"a failed command's output", "bash", true, padded("\n  \n\x1b[31merror: one failed\x1b[0m"), padded("\n  \n\x1b[31merror: two failed\x1b[0m")},
      {"a failed read", "read", true, padded("no such file: alpha"), padded("no such file: omega")},
  };
  // The lines drawn of the call's card and of its group's list, the output lying in `place`.
  const auto drawn_of = [](App& app, const Case& c, std::string_view place, std::shared_ptr<const void> owner) {
    const std::vector<Entry> items{user(1, "go"), tool(2, "c1", c.tool, R"({"command":"make"})",
                                                       vek::wire::ToolOutput{vek::wire::SharedText::shared(place, std::move(owner)), c.error})};
    model::ToolStepGroup group;
    group.items = {1};
    group.key = 2;
    group.anchor = 1;
    group.failed = c.error ? 1 : 0;
    const auto* call = items[1].tool();
    // The card opened; the group's list, where the call is one line.
    app.transcript.expanded_tool_steps.insert(call->call_id);
    tk::Element card = view_tool_card(app, call->name, call->arguments, call->output, call->call_id);
    app.transcript.expanded_tool_steps.clear();
    toolkit::DrawnTextCollector drawn;
    toolkit::render_to_image(tk::column({std::move(card), view_tool_steps(app, group, items, true)}), {700, 700}, 1,
                             ui::app_theme(app.appearance));
    std::vector<std::string> lines;
    for (const auto& l : drawn.lines()) lines.push_back(l.text);
    return lines;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.text.size(), c.other.size());
    const auto first_drawing = [&](const std::string& text) {
      testing::Harness fresh;
      return drawn_of(fresh.app(), c, text, std::make_shared<int>(0));
    };
    const auto text_lines = first_drawing(c.text), other_lines = first_drawing(c.other);
    ASSERT_NE(text_lines, other_lines);
    testing::Harness h;
    App& app = h.app();
    std::string place = c.text;
    auto owner = std::make_shared<int>(0);
    EXPECT_EQ(drawn_of(app, c, place, owner), text_lines);
    ++app.transcript.cache_generation;
    EXPECT_EQ(drawn_of(app, c, place, owner), text_lines);
    // The text goes; another comes to lie where it lay.
    owner.reset();
    place.replace(0, place.size(), c.other);
    EXPECT_EQ(drawn_of(app, c, place, std::make_shared<int>(1)), other_lines);
  }
}

// A call's line in a group of calls says what its arguments say, also where a text it was worked
// out from went and another of the same length lies in its place.
TEST(TranscriptTools, AStepLineShowsWhatItsArgumentsSayWhateverWasDrawnBefore) {
  testing::offscreen_gui();
  const auto drawn_of = [](App& app, std::string_view place, std::shared_ptr<const void> owner) {
    std::vector<Entry> items{user(1, "go"), tool(2, "c1", "bash", "{}", out("done"))};
    items[1].tool()->arguments = vek::wire::SharedText::shared(place, std::move(owner));
    model::ToolStepGroup group;
    group.items = {1};
    group.key = 2;
    group.anchor = 1;
    toolkit::DrawnTextCollector drawn;
    toolkit::render_to_image(view_tool_steps(app, group, items, true), {700, 300}, 1, ui::app_theme(app.appearance));
    std::vector<std::string> lines;
    for (const auto& l : drawn.lines()) lines.push_back(l.text);
    return lines;
  };
  const auto has = [](const std::vector<std::string>& lines, std::string_view text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  testing::Harness h;
  App& app = h.app();
  std::string place = R"({"command":"make one"})";
  auto owner = std::make_shared<int>(0);
  EXPECT_TRUE(has(drawn_of(app, place, owner), "$ make one"));
  EXPECT_TRUE(has(drawn_of(app, place, owner), "$ make one")) << "drawn again from what was kept";
  owner.reset();
  place.replace(0, place.size(), R"({"command":"make two"})");
  const auto again = drawn_of(app, place, std::make_shared<int>(1));
  EXPECT_TRUE(has(again, "$ make two"));
  EXPECT_FALSE(has(again, "$ make one"));
}

TEST(TranscriptTools, ArgumentAndImageRows) {
  auto rows = argument_rows(R"({"pattern":"TODO","path":"src","b":true,"n":null,"x":3.5,"list":["a","b"],"z":1,"zz":2,"zzz":3})");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (KeyValueRow{"b", "true"}));
  EXPECT_EQ(rows[1], (KeyValueRow{"list", R"(["a","b"])"}));
  EXPECT_EQ(rows[2], (KeyValueRow{"n", "null"}));
  EXPECT_EQ(rows[3].key, "path");
  EXPECT_EQ(argument_rows(R"({"s":")" + std::string(181, 'q') + R"("})")[0].value, "181 chars");
  EXPECT_TRUE(argument_rows("{not json").empty());
  EXPECT_TRUE(argument_rows("[1,2]").empty());

  auto img = image_rows(ui::UiLanguage::English, "image/png, 800x600 px, 2048 bytes");
  ASSERT_EQ(img.size(), 3u);
  EXPECT_EQ(img[0], (KeyValueRow{"Content type", "image/png"}));
  EXPECT_EQ(img[1], (KeyValueRow{"Dimensions", "800x600 px"}));
  EXPECT_EQ(img[2], (KeyValueRow{"Size", "2.0 KB"}));
  EXPECT_EQ(image_rows(ui::UiLanguage::English, "picture, 512 bytes")[1].value, "512 bytes");
  EXPECT_EQ(image_rows(ui::UiLanguage::English, "picture, lots bytes")[1].value, "lots bytes");
  EXPECT_EQ(image_rows(ui::UiLanguage::English, "")[0].value, "image");
}

TEST(TranscriptTools, StepDetailsIconsAndLabels) {
  EXPECT_EQ(step_detail("bash", R"({"command":["ls"],"path":"/a/b"})"), "/a/b");
  EXPECT_EQ(step_detail("bash", R"({"cmd":"make"})"), "$ make");
  EXPECT_EQ(step_detail("x", "{oops"), "");  // text that is no JSON but begins with a brace
  EXPECT_EQ(step_detail("x", "plain words"), "plain words");
  EXPECT_EQ(step_detail("x", R"({"other":1})"), "");
  const std::string long_path = "/" + std::string(99, 'p');
  EXPECT_EQ(step_detail("read", R"({"path":")" + long_path + R"("})"), "…/" + std::string(78, 'p'));

  EXPECT_EQ(tool_icon_kind("Bash"), ui::IconKind::Cube);
  EXPECT_EQ(tool_display_label(ui::UiLanguage::English, "Bash"), "Tool call");
  EXPECT_EQ(tool_icon_kind("str_replace_editor"), ui::IconKind::File);
  EXPECT_EQ(tool_display_label(ui::UiLanguage::English, "str_replace_editor"), "Edit file");
  EXPECT_EQ(tool_display_label(ui::UiLanguage::English, "job_output"), "Background job output");
  EXPECT_EQ(tool_icon_kind("web_fetch"), ui::IconKind::Search);
  EXPECT_EQ(tool_icon_kind(""), ui::IconKind::Cube);
  // A task's status icon: only the two exact status words have icons of their own.
  const std::vector<std::pair<std::optional<std::string>, ui::IconKind>> todo_icons = {
      {"in_progress", ui::IconKind::Refresh}, {"completed", ui::IconKind::Check}, {"Completed", ui::IconKind::Dot},
      {"pending", ui::IconKind::Dot},         {std::nullopt, ui::IconKind::Dot},
  };
  for (const auto& [status, icon] : todo_icons)
    EXPECT_EQ(todo_status_icon(status ? &*status : nullptr), icon) << status.value_or("(none)");
  EXPECT_EQ(markup_rows({{"path", "a"}, {"content", "b"}, {"note", "c"}, {"Content", "d"}}),
            (std::vector<KeyValueRow>{{"path", "a"}, {"note", "c"}, {"Content", "d"}}));
}

TEST(TranscriptTurns, StartsAndPreviews) {
  testing::Harness h;
  App& app = h.app();
  testing::open_session_with(app, {user(10, "First prompt"), reply(11, "A\n\nB\n\nC"), user(20, "Second"),
                                   tool(21, "c", "bash", "{}", out("tool out"))});
  auto& t = *app.session_model.open_session;
  EXPECT_EQ(turn_starts(&t), (std::vector<TurnStart>{{1, 0}}));
  EXPECT_FALSE(turn_scrubber(app)) << "one turn: no lone mark beside the scroll bar";
  auto ev = [](double seq, nlohmann::json data) {
    vek::wire::SessionWireEvent e;
    e.kind = "turn/start";
    e.seq = seq;
    e.data = std::move(data);
    return e;
  };
  t.events = {ev(9, {{"turn", 1}}), ev(10, {{"turn", 7}}), ev(19, nlohmann::json::object()), ev(99, {{"turn", -3}})};
  // The second event lands on row 0 as well; the third is numbered by count; the last points at the last row.
  EXPECT_EQ(turn_starts(&t), (std::vector<TurnStart>{{1, 0}, {2, 2}, {0, 3}}));
  EXPECT_TRUE(turn_scrubber(app));
  app.transcript.transcript_context_tag = 1;
  app.transcript.transcript_context = 1;
  EXPECT_EQ(turn_preview_text(app), "First prompt");
  t.items[0] = reply(10, "A\n\nB\n\nC");
  t.items[1] = reply(11, std::string(150, 'w'));
  EXPECT_EQ(turn_preview_text(app), std::string(110, 'w') + "...");
  t.items[1] = reply(11, "A\n\nB\n\nC");
  EXPECT_EQ(turn_preview_text(app), "A\n\nB...");
  app.transcript.transcript_context = 42;
  EXPECT_FALSE(turn_preview_text(app));
  app.transcript.transcript_context_tag = 0;
  EXPECT_FALSE(turn_preview_text(app));

  EXPECT_EQ(current_turn({}), 1u);
  std::vector<model::TraceRow> rows(3);
  rows[0].turn = 2;
  rows[1].turn = 5;
  rows[2].turn = 3;
  EXPECT_EQ(current_turn(rows), 5u);
}

// The Trajectory tab tells what each row's event was: the rows keep no text, the texts of those
// shown (the newest, up to the limit) are made from their events as they are drawn.
TEST(TranscriptOverlays, TrajectoryRowsShowTheTextOfTheirEvents) {
  testing::offscreen_gui();
  testing::Harness h;
  App& app = h.app();
  app.prefs.transcript_item_limit = 3;
  protocol::SessionSnapshot snapshot;
  snapshot.session_id = "s1";
  for (int seq = 1; seq <= 5; ++seq)
    snapshot.records.push_back(vek::wire::SessionWireEvent{
        "assistant/message", double(seq), double(seq),
        nlohmann::json{{"message", {{"content", {{{"type", "text"}, {"text", "reply   number\n" + std::to_string(seq)}}}}}}}, false});
  app.session_model.selected_session_id = "s1";
  app.session_model.open_session = model::transcript_from_snapshot(std::move(snapshot));
  ASSERT_EQ(app.session_model.open_session->trace_rows.size(), 5u);
  toolkit::DrawnTextCollector drawn;
  toolkit::render_to_image(view_trajectory(app), {1200, 900}, 1, ui::app_theme(app.appearance));
  std::vector<std::string> shown;
  for (const auto& l : drawn.lines())
    if (l.text.starts_with("assistant: ")) shown.push_back(l.text);
  EXPECT_EQ(shown, (std::vector<std::string>{"assistant: reply number 3", "assistant: reply number 4", "assistant: reply number 5"}));
}

TEST(TranscriptOverlays, ShimmerAndBottomBar) {
  const tk::Color base{0, 0, 0, 1}, hl{1, 1, 1, 1};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(shimmer_color(0, i, 5, base, hl), base);
  const tk::Color full = shimmer_color(0.5f, 0, 1, base, hl);
  EXPECT_NEAR(full.r, 1.f, 1e-4);
  EXPECT_NEAR(full.g, 1.f, 1e-4);
  EXPECT_EQ(shimmer_color(0.5f, 0, 5, base, hl), base);  // 0.4 from the centre
  testing::Harness h;
  EXPECT_FLOAT_EQ(bottom_bar_height(h.app()), 22);
  testing::open_session_with(h.app(), {});
  EXPECT_FLOAT_EQ(bottom_bar_height(h.app()), 22);
}

// A question's options show a description only where one is given, with no stand-in line; a
// question without a header among several is named by its place, never by a bare number.
TEST(TranscriptCards, QuestionOptionsAndCaptionsShowOnlyWhatTheyHave) {
  gui();
  testing::Harness h;
  App& app = h.app();
  model::PendingQuestion q{"s1", "ev-1", "cl-1", {}};
  q.questions.resize(2);
  q.questions[0].question = "Which build?";
  q.questions[0].header = "Build";
  q.questions[0].options = {{"Release", std::string("As on CI")}, {"Debug", std::nullopt}, {"Both", std::string(" \t")}};
  q.questions[1].question = "Anything else?";
  q.questions[1].multi_select = true;
  q.questions[1].options = {{"Run tests", std::nullopt}};
  app.session_model.questions.push_back(q);
  testing::prune_question_state(app);
  const auto lines = [&](ui::UiLanguage language, std::uint64_t index) {
    app.ui_language = language;
    app.transcript.question_index["ev-1"] = index;
    tk::DrawnTextCollector drawn;
    (void)tk::render_to_image(view_question_card(app, q), {700, 700}, 1, ui::app_theme(0));
    std::vector<std::string> out;
    for (const auto& l : drawn.lines()) out.push_back(l.text);
    return out;
  };
  const auto has = [](const std::vector<std::string>& all, const std::string& text) {
    return std::find(all.begin(), all.end(), text) != all.end();
  };
  for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    const std::string single(ui::ui_text(language, ui::text_key::SelectAndAgentWill)),
        multi(ui::ui_text(language, ui::text_key::ChooseTogetherWithAny));
    const auto first = lines(language, 0);
    EXPECT_TRUE(has(first, "As on CI"));
    EXPECT_TRUE(has(first, "01"));
    EXPECT_TRUE(has(first, "Build"));
    EXPECT_FALSE(has(first, single));
    const auto second = lines(language, 1);
    EXPECT_FALSE(has(second, multi));
    EXPECT_FALSE(has(second, "02"));
    EXPECT_TRUE(has(second, language == ui::UiLanguage::English ? "Question 2" : "问题 2"));
  }
}

TEST(TranscriptCards, QuestionAnsweredAndReplyTimes) {
  testing::Harness h;
  App& app = h.app();
  model::PendingQuestion q{"s1", "ev1", "cl1", {}};
  q.questions.resize(2);
  app.transcript.question_answers["ev1"] = {{"Yes"}, {}};
  EXPECT_TRUE(question_answered(app, q, 0));
  EXPECT_FALSE(question_answered(app, q, 1));
  app.transcript.question_custom_answers[{"ev1", 1}] = " \t\n";
  EXPECT_FALSE(question_answered(app, q, 1));
  app.transcript.question_custom_answers[{"ev1", 1}] = " mine ";
  EXPECT_TRUE(question_answered(app, q, 1));
  EXPECT_FALSE(question_answered(app, q, 5));

  // 2026-03-02 00:00:30 UTC now; the reply one minute earlier, on the day before.
  const double now = 1772409630000.0;
  EXPECT_EQ(reply_time_labels(now, now - 60'000), (std::pair<std::string, std::string>{"03-01 23:59", "2026-03-01 23:59:30"}));
  EXPECT_EQ(reply_time_labels(now, now).first, "00:00");
  EXPECT_EQ(reply_time_labels(now, std::nan("")).second, "1970-01-01 00:00:00");
}

TEST(TranscriptTimeLabels, CivilMomentsAndLabelForms) {
  const std::pair<double, CivilDateTime> moments[] = {
      {-1.0, {1969, 12, 31, 23, 59, 59}},
      {999.0, {1970, 1, 1, 0, 0, 0}},
      {std::nan(""), {1970, 1, 1, 0, 0, 0}},
      {INFINITY, {1970, 1, 1, 0, 0, 0}},
      {951782400000.0, {2000, 2, 29, 0, 0, 0}},
      {327403382400000.0, {12345, 1, 1, 0, 0, 0}},
      {-30641760000000.0, {999, 1, 1, 0, 0, 0}},
      {-62198755200000.0, {-1, 1, 1, 0, 0, 0}},
      {1e300, civil_from_ms(9.3e21)},  // saturated at the largest second
  };
  for (const auto& [ms, want] : moments) EXPECT_EQ(civil_from_ms(ms), want) << ms;
  const CivilDateTime top = civil_from_ms(1e300);
  EXPECT_GT(top.year, 292000000000LL) << "a 64-bit year, not the C library's int";

  const CivilDateTime now{2026, 1, 1, 0, 1, 0};
  struct Case {
    CivilDateTime at;
    const char* short_label;
    const char* full;
  };
  const Case cases[] = {
      {{2025, 12, 31, 23, 59, 0}, "2025-12-31 23:59", "2025-12-31 23:59:00"},  // New Year: another year
      {{2026, 1, 1, 23, 0, 5}, "23:00", "2026-01-01 23:00:05"},                // later today
      {{2026, 3, 7, 9, 5, 0}, "03-07 09:05", "2026-03-07 09:05:00"},           // the future, same year
      {{12345, 1, 1, 0, 0, 0}, "12345-01-01 00:00", "12345-01-01 00:00:00"},
      {{987, 6, 5, 4, 3, 2}, "0987-06-05 04:03", "0987-06-05 04:03:02"},
      {{-5, 1, 2, 3, 4, 5}, "-005-01-02 03:04", "-005-01-02 03:04:05"},
  };
  for (const auto& c : cases) {
    auto [s, f] = transcript_time_labels(now, c.at);
    EXPECT_EQ(s, c.short_label) << c.full;
    EXPECT_EQ(f, c.full);
  }
  // Yesterday 23:59 seen at 00:01: the day boundary is midnight UTC.
  const double today = 1772409660000.0;  // 2026-03-02 00:01:00 UTC
  EXPECT_EQ(reply_time_labels(today, today - 120'000).first, "03-01 23:59");
  // A clock before 1970 counts as the item's own moment: always the same day.
  EXPECT_EQ(reply_time_labels(-5000.0, 1772409660000.0).first, "00:01");
}

// A picture of one red colour, as PNG bytes.
QByteArray cards_red_png(int width, int height) {
  QImage red(width, height, QImage::Format_RGB32);
  red.fill(QColor(230, 20, 20));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  return png;
}

// How many pixels of the image are that red.
int red_pixels_in(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++n;
    }
  return n;
}

// How many pixels of the transcript drawn 1000 × 600 are that red.
int cards_red_pixels(const App& app) {
  return red_pixels_in(tk::render_to_image(view_transcript(app), {1000, 600}, 1, ui::app_theme(app.appearance)));
}

// An attachment that has arrived is drawn as its picture covering the 44 × 44 box (cut at the
// edges); before it arrives, or when its bytes do not decode, the placeholder stands there.
TEST(TranscriptCards, AttachmentThumbnailCoversItsBox) {
  gui();
  testing::Harness h;
  App& app = h.app();
  app.appearance = 1;
  vek::wire::ImagePart part;
  part.attachment_id = "att-1";
  part.media_type = "image/png";
  part.name = "shot.png";
  part.width = 80;
  part.height = 40;
  Entry prompt = user(1, "look at this");
  std::get<Entry::User>(prompt.value).images.push_back(part);
  testing::open_session_with(app, {prompt});

  const QByteArray png = cards_red_png(80, 40);
  ASSERT_FALSE(png.isEmpty());
  auto red_pixels = [&] { return cards_red_pixels(app); };
  EXPECT_EQ(red_pixels(), 0) << "the placeholder until the picture arrives";

  app.pictures.loaded_attachments["att-1"] =
      Picture{"shot.png", std::make_shared<const std::vector<std::uint8_t>>(png.begin(), png.end())};
  const int covered = red_pixels();
  EXPECT_GT(covered, 44 * 40) << "the picture fills the box";
  EXPECT_LE(covered, 44 * 44) << "what passes the box's edges is cut off";

  app.pictures.loaded_attachments["att-1"] = Picture{"shot.png", std::make_shared<const std::vector<std::uint8_t>>(8, 7)};
  EXPECT_EQ(red_pixels(), 0) << "bytes that do not decode leave the placeholder";
}

// A picture a reply links is drawn once its bytes have come, and a press on it opens it in the
// lightbox; before that the reply shows it loading.
TEST(TranscriptCards, APictureAReplyLinksIsDrawnAndOpensTheLightbox) {
  gui();
  testing::Harness h;
  App& app = h.app();
  app.appearance = 1;
  testing::open_session_with(app, {reply(2, "Here:\n\n![the plot](img/plot.png)")});
  app.session_model.open_session->cwd = "/w";
  testing::refresh_transcript_markdown(app);

  const QByteArray png = cards_red_png(120, 80);
  ASSERT_FALSE(png.isEmpty());
  auto red_pixels = [&] { return cards_red_pixels(app); };
  EXPECT_EQ(red_pixels(), 0) << "loading until the bytes come";

  app.pictures.loaded_images["/w/img/plot.png"] = Picture{"/w/img/plot.png", std::make_shared<const std::vector<std::uint8_t>>(png.begin(), png.end())};
  EXPECT_GT(red_pixels(), 100 * 60) << "the picture is drawn";

  testing::ViewProbe probe(view_transcript(app), {1000, 600}, ui::app_theme(app.appearance));
  bool opened = false;
  for (float y = 0; y < 600 && !opened; y += 6)
    for (const auto& m : probe.press(200, y)) opened = opened || m == msg::PictureShowLinked(LinkedPicture{"/w/img/plot.png", "img/plot.png"});
  EXPECT_TRUE(opened);
}

// The same for a reply above others in a window that keeps the rows it drew across frames: a
// reply that links a picture is built again with each view, so its picture comes when its bytes
// do, while a reply without one keeps its row.
TEST(TranscriptCards, APictureAnEarlierReplyLinksComesIntoAWindowThatKeepsItsRows) {
  gui();
  testing::Harness h;
  App& app = h.app();
  app.appearance = 1;
  testing::open_session_with(app, {reply(2, "Here:\n\n![the plot](img/plot.png)"), user(3, "thanks"), reply(4, "Glad it helps.")});
  app.session_model.open_session->cwd = "/w";
  testing::refresh_transcript_markdown(app);
  struct Redraw {
    bool operator==(const Redraw&) const = default;
  };
  tk::Program p;
  p.update = [](tk::Msg) { return tk::Task{}; };
  p.view = [&app] { return view_transcript(app); };
  p.theme = [&app] { return ui::app_theme(app.appearance); };
  tk::Runtime rt(std::move(p));
  rt.start();
  rt.resize({1000, 600}, 1);
  const auto red_pixels = [&] {
    rt.send(tk::Msg(Redraw{}));
    rt.process_messages();
    return red_pixels_in(rt.render());
  };
  EXPECT_EQ(red_pixels(), 0) << "loading until the bytes come";
  EXPECT_EQ(red_pixels(), 0);

  const QByteArray png = cards_red_png(120, 80);
  app.pictures.loaded_images["/w/img/plot.png"] = Picture{"/w/img/plot.png", std::make_shared<const std::vector<std::uint8_t>>(png.begin(), png.end())};
  EXPECT_GT(red_pixels(), 100 * 60) << "the picture is drawn in the reply shown before";
}

// A picture a reply links that the files pane shows is not drawn twice: the reply names it on the
// one-line entry "In the panel · click to enlarge", and a press on the entry opens it enlarged.
TEST(TranscriptCards, APictureTheFilesPaneShowsIsNamedInTheReply) {
  gui();
  testing::Harness h;
  App& app = h.app();
  app.appearance = 1;
  app.ui_language = ui::UiLanguage::English;
  testing::open_session_with(app, {reply(2, "Here:\n\n![the plot](img/plot.png)")});
  app.session_model.open_session->cwd = "/w";
  testing::refresh_transcript_markdown(app);
  const QByteArray png = cards_red_png(120, 80);
  const Picture picture{"/w/img/plot.png", std::make_shared<const std::vector<std::uint8_t>>(png.begin(), png.end())};
  app.pictures.loaded_images["/w/img/plot.png"] = picture;
  app.files.pane.open = 1;
  app.files.pane.shown = "/w/img/plot.png";
  app.files.pane.image_key = "/w/img/plot.png";
  app.files.pane.image = picture;

  EXPECT_EQ(cards_red_pixels(app), 0) << "the picture is in the pane, not in the reply";
  tk::DrawnTextCollector drawn;
  tk::render_to_image(view_transcript(app), {1000, 600}, 1, ui::app_theme(app.appearance));
  bool named = false;
  for (const auto& l : drawn.lines()) named = named || l.text == "In the panel · click to enlarge";
  EXPECT_TRUE(named);
  testing::ViewProbe probe(view_transcript(app), {1000, 600}, ui::app_theme(app.appearance));
  bool opened = false;
  for (float y = 0; y < 600 && !opened; y += 6)
    for (const auto& m : probe.press(200, y)) opened = opened || m == msg::PictureViewerOpen();
  EXPECT_TRUE(opened);
}

// Renders the transcript and reports the laid-out height of its built rows.
float laid_out_height(App& app, tk::Size size = {1000, 800}) {
  auto image = tk::render_to_image(view_transcript(app), size, 1, ui::app_theme(app.appearance));
  EXPECT_FALSE(image.isNull());
  float h = 0;
  for (const auto& c : frame_rows(tk::lay_out(view_transcript(app), size)).cells) h += c.height;
  return h;
}

TEST(TranscriptBadInput, HostileEntriesStillLayOut) {
  gui();
  testing::Harness h;
  App& app = h.app();
  std::string ten_mb;
  ten_mb.reserve(10 << 20);
  while (ten_mb.size() < (10u << 20)) ten_mb += "\x1b[31merror\x1b[0m: a line of compiler output that goes on\n";
  const std::string one_mb_line(1 << 20, 'z');
  std::vector<Entry> items{
      user(1, "go"),
      tool(2, "call_big", "bash", R"({"command":"make"})", out(ten_mb, true)),
      tool(3, "call_bad", "read", R"({"path": "/x", )", out("partial")),
      tool(4, "call_none", "write", "", std::nullopt),
      tool(5, "call_odd", "frobnicate_widgets", R"({"level": 9, "nested": {"a": [1, 2, 3]}})", out("<status>ok</status><content>done</content>")),
      reply(6, "Here is code:\n\n```cpp\nint main() {\n  return 0;\n// the fence never closes\n"),
      reply(7, one_mb_line),
      tool(8, "call_tags", "grep", R"({"pattern":"x"})", out("<a>" + std::string(2 << 20, 'q') + "</a>")),
  };
  // Every tool card open, so its body with the huge output is built too.
  for (const char* id : {"call_big", "call_bad", "call_none", "call_odd", "call_tags"}) app.transcript.expanded_tool_steps.insert(id);
  testing::open_session_with(app, items);
  for (bool virtualized : {false, true}) {
    app.virtualized_transcript = virtualized;
    app.transcript.transcript_follow = false;
    app.transcript.transcript_offset = 0;
    EXPECT_GT(laid_out_height(app, {1000, 4000}), 400.f) << virtualized;
  }
}

// ---- screenshots ----

std::vector<Entry> message_sheet_items() {
  std::string long_prompt;
  for (int i = 0; i < 8; ++i) long_prompt += "Another line of a long prompt that the bubble folds away.\n";
  return {
      user(1, "Please look at why the release build fails and fix it."),
      reply(2,
            "## What I found\n\nThe build uses `-Werror` and a **new warning** fires in `parser.cpp`:\n\n"
            "```cpp\nint parse(const char* s) {\n  return s ? std::atoi(s) : 0;\n}\n```\n\n"
            "1. drop the unused variable\n2. rebuild\n\nSee [the docs](https://example.com/docs).",
            "The user wants the build fixed; first read the log."),
      user(3, long_prompt),
      notice(4, "turn ended: interrupted"),
      reply(5, "修复已完成：构建现在可以通过。The fix is in."),
  };
}

struct Sheet {
  std::string name;
  std::vector<tk::Element> cards;
};

void save_sheet(const Sheet& sheet, int appearance, ui::UiLanguage language) {
  const ui::Palette& p = ui::palette_for(appearance);
  tk::Flex col = tk::column().width(tk::Length::fill()).padding(16).spacing(16);
  for (const auto& c : sheet.cards) col.push(c);
  tk::BoxStyle bg;
  bg.background = p.background_deep;
  tk::Element root = tk::container(col).width(tk::Length::fixed(884)).style(bg);
  const tk::Size size = tk::measure(root, tk::Limits{{884, 0}, {884, tk::kInfinity}});
  auto image = tk::render_to_image(root, {884, std::min(size.height, 6000.f)}, 1, ui::app_theme(appearance));
  ASSERT_FALSE(image.isNull());
  auto dir = std::filesystem::path(vektest::test_binary_dir()) / "artefacts" / "transcript";
  std::filesystem::create_directories(dir);
  auto file = dir / (sheet.name + (language == ui::UiLanguage::Chinese ? "_zh" : "_en") + (appearance == 1 ? "_light" : "_dark") + ".png");
  ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
}

TEST(TranscriptScreens, EveryCardKindInBothLanguagesAndAppearances) {
  gui();
  testing::Harness h;
  App& app = h.app();
  for (int appearance : {1, 0}) {
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      app.appearance = static_cast<std::uint8_t>(appearance);
      app.ui_language = language;
      app.transcript.show_reasoning = true;
      app.prefs.tool_step_detailed = true;

      // Messages, the live reply, the turn header and the answer cards.
      testing::open_session_with(app, message_sheet_items());
      auto& t = *app.session_model.open_session;
      t.events.push_back(vek::wire::SessionWireEvent{"assistant/message", 5, 1772409630000.0, nlohmann::json::object(), false});
      t.trace_rows.resize(1);
      t.trace_rows[0].turn = 3;
      t.active_attempt = vek::wire::StreamingAttempt{"a1", "Streaming the **answer** so far…", "Thinking about the tests.", 1, 1, true};
      app.transcript.hovered_item = 3;
      const auto& items = t.items;
      model::PendingApproval approval{"s1", "approval/request", "ev1", "cl1", "bash", "Runs `rm -rf build` to **clean up**", "call_1"};
      model::PendingQuestion question{"s1", "ev2", "cl2", {}};
      vek::wire::PendingQuestion q1;
      q1.id = "q1";
      q1.question = "Which build type should the fix target?";
      q1.header = "Build";
      q1.detail = "The CI uses RelWithDebInfo; local builds use Debug.";
      q1.options = {{"RelWithDebInfo", std::string("As on CI")}, {"Debug", std::nullopt}};
      vek::wire::PendingQuestion q2;
      q2.id = "q2";
      q2.question = "Anything else?";
      q2.multi_select = true;
      q2.options = {{"Run tests", std::nullopt}, {"Update docs", std::nullopt}};
      question.questions = {q1, q2};
      app.transcript.question_answers["ev2"] = {{"RelWithDebInfo"}, {}};
      Sheet messages{"messages", {view_agent_turn_header(language, appearance, t.trace_rows, true)}};
      for (const auto& e : items) messages.cards.push_back(view_message_item(app, e));
      messages.cards.push_back(view_streaming_item(app));
      messages.cards.push_back(view_answered_trace(language, ui::palette_for(appearance), {"s1", "ev0", true, "read", "allowed-once"}));
      messages.cards.push_back(
          view_answered_trace(language, ui::palette_for(appearance), {"s1", "ev9", false, "Which file first?", "main.cpp; tests"}));
      messages.cards.push_back(view_approval_card(language, approval, view_markdown_text(app, *approval.reason, 1)));
      messages.cards.push_back(view_question_card(app, question));
      save_sheet(messages, appearance, language);

      // Tool cards of every body kind, the tool steps and an output block.
      std::vector<Entry> calls{
          tool(10, "toolu_term_run", "bash", R"({"command":"ctest -j4 --output-on-failure","description":"Run the tests"})"),
          tool(11, "toolu_term_done", "bash", R"({"command":"git status --short"})", out(" M src/a.cpp\n?? notes.txt\n")),
          tool(12, "toolu_read", "read", R"({"file_path":"/home/me/src/main.cpp"})",
               out("<path>/home/me/src/main.cpp</path><content>int main() {\n  return 0;\n}</content>")),
          tool(13, "toolu_write", "write", R"({"path":"/home/me/notes.md","content":"hi"})", out("<content>Created file</content>")),
          tool(14, "toolu_edit", "edit", R"({"path":"/home/me/a.cpp","old_string":"abc","new_string":"héllo"})", out("ok")),
          tool(15, "toolu_image", "read_image", R"({"path":"/home/me/shot.png"})",
               out("<path>/home/me/shot.png</path><content>image/png, 800x600 px, 2048 bytes</content>")),
          tool(16, "toolu_present", "present", R"({"files":[{"path":"/home/me/report.pdf","description":"The report"},{"path":"/home/me/data.csv"}]})", out("ok")),
          tool(17, "toolu_todo", "todo_write", R"({"todos":[{"content":"Read the log","status":"completed"},{"content":"Fix the warning","status":"in_progress"},{"content":"Rebuild","status":"pending"}]})",
               out("3 todos")),
          tool(18, "toolu_plan", "exit_plan_mode", R"({"plan":"# Fix the release build\n\n1. Drop -Werror\n2. Rebuild"})", out("plan accepted")),
          tool(19, "toolu_jobwait", "job_wait", R"({"job_id":"job-7","timeout_ms":30000,"wait":true})", out("job-7 finished: exit 0")),
          tool(20, "toolu_joblist", "job_list", "{}", out("job-7 completed — cmake --build build\njob-8 running — npm test\njob-9 failed — ./deploy.sh\n")),
          tool(21, "toolu_jobkill", "job_kill", R"({"job_id":"job-8","reason":"Taking too long"})", out("killed")),
          tool(22, "toolu_generic", "frobnicate", R"({"level":9,"mode":"fast","list":["a","b"]})",
               out("<status>ok</status><content>Frobnicated 3 widgets.</content>")),
          tool(23, "toolu_failed", "web_fetch", R"({"url":"https://example.com"})", out("HTTP 500: the server failed\nretry later", true)),
      };
      for (const auto& c : calls) app.transcript.expanded_tool_steps.insert(c.tool()->call_id);
      Sheet tools{"tools", {}};
      for (const auto& c : calls) tools.cards.push_back(view_message_item(app, c));
      save_sheet(tools, appearance, language);

      // A collapsed card, tool steps (running, and done with a failure) and a long output block.
      std::vector<Entry> turn{user(30, "steps")};
      for (int i = 0; i < 9; ++i)
        turn.push_back(tool(31 + i, "step_" + std::to_string(i), i % 2 ? "read" : "bash",
                            i % 2 ? R"({"path":"/work/src/file.cpp"})" : R"({"command":"make -j4"})",
                            i == 8 ? std::nullopt : std::optional(out(i == 3 ? "\n\x1b[31mfatal: no such file\x1b[0m" : "ok", i == 3))));
      model::ToolStepGroup running;
      for (std::size_t i = 1; i < turn.size(); ++i) running.items.push_back(i);
      running.key = 31;
      running.anchor = 1;
      running.failed = 1;
      running.live = true;
      model::ToolStepGroup done = running;
      done.live = false;
      app.transcript.expanded_tool_steps.erase("toolu_term_done");
      std::string many;
      for (int i = 0; i < 30; ++i) many += "src/file_" + std::to_string(i) + ".cpp:12: warning: unused variable 'x'\n";
      Sheet steps{"steps",
                  {view_message_item(app, calls[1]), view_tool_steps(app, running, turn, true), view_tool_steps(app, done, turn, true),
                   view_tool_steps(app, done, turn, false), tool_output_block(app, ui::palette_for(appearance), "k", many, true, false)}};
      save_sheet(steps, appearance, language);

      // The queued prompts: folded, unfolded with one under edit, and while one is dragged; a
      // prompt of a collaboration guest.
      std::vector<vek::wire::InboxItem> queued{{"q1", "Run the linter\nand fix what it finds", {}, 2},
                                               {"q2", "", {"notes.md", "plan.txt"}, 0},
                                               {"q3", "Then update the docs", {}, 0}};
      testing::open_session_with(app, {user(40, "A prompt from the room")});
      vek::wire::SessionWireEvent guest;
      guest.kind = "user/message";
      guest.seq = 40;
      guest.data = {{"source", {{"kind", "user"}, {"rpcId", "collab:room:Ann:r1"}}}};
      app.session_model.open_session->events.push_back(guest);
      Sheet queue{"queue", {view_message_item(app, app.session_model.open_session->items[0])}};
      app.composer.queue_panel_expanded = false;
      queue.cards.push_back(view_queue_editor(app, queued));
      app.composer.queue_panel_expanded = true;
      app.composer.queue_editor = QueueEditor{"s1", "q3", tk::EditorContent("Then update the docs")};
      queue.cards.push_back(view_queue_editor(app, queued));
      app.composer.queue_editor.reset();
      app.composer.queue_drag_item = QueueDrag{"s1", "q1", 2};
      app.composer.queue_drag = 1;
      queue.cards.push_back(view_queue_editor(app, queued));
      app.composer.queue_drag_item.reset();
      app.composer.queue_drag = 2;
      app.composer.queue_panel_expanded = false;
      save_sheet(queue, appearance, language);
    }
  }
}

// Why a card's last answer did not get through, in the user's words: an answer the window could
// not send because the Host was between connections names no command or call; the Host's own
// refusal keeps its call and code.
TEST(TranscriptCards, AnAnswerThatWasNotSentSaysSoInTheUsersWords) {
  gui();
  struct Case {
    const char* what;
    bool approval;
    model::AnswerRefusal refusal;
    ui::UiLanguage language;
    std::string shown;
  };
  const model::AnswerRefusal unsent{"host/disconnected", "AnswerEvent was not sent: the connection to the Host was lost; send it again"};
  const model::AnswerRefusal stale{"events/unknown-client", "stale"};
  const Case cases[] = {
      {"approval, unsent", true, unsent, ui::UiLanguage::English, "not sent: the Host is not connected; the approval is still waiting"},
      {"approval, unsent, Chinese", true, unsent, ui::UiLanguage::Chinese,
       std::string(ui::ui_text(ui::UiLanguage::Chinese, ui::text_key::NotSentHostNotConnectedApproval))},
      {"question, unsent", false, unsent, ui::UiLanguage::English, "answers not sent: the Host is not connected; they are kept on the card"},
      {"approval, refused", true, stale, ui::UiLanguage::English, "Host refused $events/result [events/unknown-client]: stale"},
      // In Chinese the Host's own words are quoted after a Chinese lead.
      {"approval, refused, Chinese", true, stale, ui::UiLanguage::Chinese, "Host 已拒绝：“stale”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Harness h;
    App& app = h.app();
    app.ui_language = c.language;
    tk::Element card;
    if (c.approval) {
      model::PendingApproval a;
      a.agent_id = "s1";
      a.event_id = "ap-1";
      a.tool_name = "bash";
      a.refusal = c.refusal;
      card = view_approval_card(c.language, a);
    } else {
      model::PendingQuestion q{"s1", "ev-1", "cl-1", {}};
      q.questions.resize(1);
      q.questions[0].question = "Which?";
      q.questions[0].options = {{"A", std::nullopt}};
      q.refusal = c.refusal;
      app.session_model.questions.push_back(q);
      testing::prune_question_state(app);
      card = view_question_card(app, q);
    }
    tk::DrawnTextCollector drawn;
    (void)tk::render_to_image(card, {700, 400}, 1, ui::app_theme(0));
    std::string all;
    for (const auto& l : drawn.lines()) all += l.text + "\n";
    EXPECT_NE(all.find(c.shown), std::string::npos) << all;
    EXPECT_EQ(all.find("AnswerEvent"), std::string::npos) << all;
  }
}

// The last question's Submit keeps its size as the last answer is given and while an answer the
// Host never got waits on the card: "Back" beside it stays where it was, and nothing on the
// button moves (a check mark on it read as sent).
TEST(TranscriptCards, SubmitKeepsItsSizeAnsweredOrNotSentAndBackItsPlace) {
  gui();
  const model::AnswerRefusal unsent{"host/disconnected", "AnswerEvent was not sent: the connection to the Host was lost; send it again"};
  for (const auto language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
    SCOPED_TRACE(static_cast<int>(language));
    const std::string back(ui::ui_text(language, ui::text_key::BackQuestion));
    const std::string submit(ui::ui_text(language, ui::text_key::SubmitAnswer));
    std::optional<tk::Rect> back_at, submit_at;
    struct State {
      const char* what;
      bool answered;
      bool refused;
    };
    for (const State st : {State{"unanswered", false, false}, State{"answered", true, false},
                           State{"answered, not sent", true, true}, State{"unanswered, not sent", false, true}}) {
      SCOPED_TRACE(st.what);
      testing::Harness h;
      App& app = h.app();
      app.ui_language = language;
      model::PendingQuestion q{"s1", "ev-1", "cl-1", {}};
      q.questions.resize(2);
      q.questions[0].id = "a";
      q.questions[0].question = "Which build?";
      q.questions[0].options = {{"Release", std::nullopt}};
      q.questions[1].id = "b";
      q.questions[1].question = "Anything else?";
      q.questions[1].options = {{"Tests", std::nullopt}};
      if (st.refused) q.refusal = unsent;
      app.session_model.questions.push_back(q);
      testing::prune_question_state(app);
      app.transcript.question_index["ev-1"] = 1;
      app.transcript.question_answers["ev-1"] = {{"Release"}, st.answered ? std::vector<std::string>{"Tests"} : std::vector<std::string>{}};
      tk::DrawnTextCollector drawn;
      (void)tk::render_to_image(view_question_card(app, q), {700, 500}, 1, ui::app_theme(0));
      std::optional<tk::Rect> b, sub;
      for (const auto& l : drawn.lines()) {
        if (l.text == back) b = l.bounds;
        if (l.text == submit) sub = l.bounds;
      }
      ASSERT_TRUE(b && sub);
      if (!back_at) {
        back_at = b;
        submit_at = sub;
        continue;
      }
      EXPECT_FLOAT_EQ(b->x, back_at->x) << "Back moved";
      EXPECT_FLOAT_EQ(sub->x, submit_at->x) << "Submit's label moved";
      EXPECT_FLOAT_EQ(sub->y, submit_at->y);
    }
  }
}

}  // namespace
}  // namespace veknative::app
