// The transcript's virtual window: height estimates, the row layout and visible range, and the
// running window with 10,000 entries: only the rows near the viewport are laid out, the scroll
// position survives new entries, and the end is followed only while the user is there.
#include <gtest/gtest.h>

#include <functional>

#include <QGuiApplication>
#include <QImage>

#include "app/app.hpp"
#include "app/composer/messages.hpp"
#include "app/composer/state.hpp"
#include "app/git/messages.hpp"
#include "app/git/state.hpp"
#include "app/git/payloads.hpp"
#include "app/transcript/state.hpp"
#include "app/window/state.hpp"
#include "app/core/messages.hpp"
#include "app/transcript/messages.hpp"
#include "app/composer/views.hpp"
#include "app/composer/payloads.hpp"
#include "app/kit/view_parts.hpp"
#include "app/transcript/views.hpp"
#include "app/transcript/payloads.hpp"
#include "app/window/messages.hpp"
#include "app/window/views.hpp"
#include "app/core/window_payloads.hpp"
#include "app_harness.hpp"
#include "toolkit/text/drawn_text.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "transcript_test_support.hpp"
#include "view_probe.hpp"
#include "ui/palette_fwd.hpp"
#include "ui/text_keys/git.hpp"
#include "ui/text_keys/sessions.hpp"
#include "ui/text_keys/transcript.hpp"
#include "ui/text_lookup.hpp"
#include "ui/texts.hpp"

namespace veknative::app {
namespace {

namespace tk = toolkit;
using namespace transcript;
using testing::notice;
using testing::out;
using testing::reply;
using testing::tool;
using testing::user;

using testing::gui;

TEST(TranscriptEstimate, RowHeightsFollowTheTextsOfEachKind) {
  struct Case {
    const char* what;
    Entry item;
    bool action_row, expanded;
    float height;
  };
  const std::string line200(200, 'a'), line88(88, 'b'), line89(89, 'c');
  std::string ten_lines, hundred_lines;
  for (int i = 0; i < 10; ++i) ten_lines += "x\n";
  ten_lines.pop_back();
  for (int i = 0; i < 100; ++i) hundred_lines += "y\n";
  std::string long_prompt;
  for (int i = 0; i < 6; ++i) long_prompt += "line\n";
  long_prompt += "end";
  const Case cases[] = {
      {"notice ok", notice(1, "ok"), false, false, 32},
      {"empty notice", notice(1, ""), false, false, 26},
      {"empty prompt raised to the minimum", user(1, ""), false, false, 26},
      {"tool: capped input and output", tool(1, "c", "bash", ten_lines, out(hundred_lines)), false, false, 34 + 17 * 6 + 17 * 14},
      {"tool without input or output", tool(1, "c", "bash", ""), false, false, 34},
      {"reply of 200 chars: 3 lines", reply(1, line200), false, false, 21 * 3 + 18},
      {"reply of 88 chars: 1 line, action row", reply(1, line88), true, false, 21 + 18 + 25},
      {"reply of 89 chars with reasoning", reply(1, line89, "why"), false, false, 21 * 2 + 18 + 12 + 19},
      {"long prompt folded", user(1, long_prompt), false, false, 21 * 3 + 18 + 20},
      {"long prompt unfolded", user(1, long_prompt), false, true, 21 * 7 + 18 + 20},
      {"one line of 3 rows stays open", user(1, std::string(226, 'w')), false, false, 21 * 3 + 18},
      {"one line of 4 rows folds", user(1, std::string(227, 'w')), false, false, 21 * 3 + 18 + 20},
      {"wide characters fold sooner", user(1, [] { std::string s; for (int i = 0; i < 127; ++i) s += "汉"; return s; }()), false, false, 21 * 3 + 18 + 20},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(estimate_row_height(c.item, c.action_row, c.expanded), c.height) << c.what;
}

TEST(TranscriptEstimate, ToolStepBlocksCountTheirShownCalls) {
  testing::Harness h;
  App& app = h.app();
  std::vector<Entry> items{user(1, "go")};
  for (int i = 0; i < 9; ++i) items.push_back(tool(2 + i, "c" + std::to_string(i), "bash", "{}", out("ok", i == 8)));
  model::ToolStepGroup g;
  for (std::size_t i = 1; i < items.size(); ++i) g.items.push_back(i);
  g.key = 2;
  g.anchor = 1;
  g.failed = 1;
  EXPECT_FLOAT_EQ(tool_steps_height(g, items, false, app), 30);
  // Finished: all nine calls, the failed one taller.
  EXPECT_FLOAT_EQ(tool_steps_height(g, items, true, app), 38 + 8 * 22 + 36 + 8 * 4 + 8);
  // Live with more than seven calls: the last seven under the earlier-calls line.
  g.live = true;
  EXPECT_FLOAT_EQ(tool_steps_height(g, items, true, app), 58 + 6 * 22 + 36 + 6 * 4 + 8);
  // An opened finished call counts as its card once the block is done.
  g.live = false;
  app.transcript.expanded_tool_steps.insert("c0");
  EXPECT_FLOAT_EQ(tool_steps_height(g, items, true, app),
                  38 + estimate_row_height(items[1], false, false) + 7 * 22 + 36 + 8 * 4 + 8);
  g.items.clear();
  EXPECT_FLOAT_EQ(tool_steps_height(g, items, true, app), 46);
}

TEST(TranscriptEstimate, VisibleRangeKeepsSixRowsAroundTheViewport) {
  RowLayout l;
  for (int i = 0; i < 100; ++i) {
    l.row_starts.push_back(l.total_height);
    l.row_heights.push_back(50);
    l.total_height += 50;
  }
  // At the top with a 600 px viewport: rows starting below 600 plus six.
  EXPECT_EQ(visible_range(l, 0, 600), (VisibleRange{0, 12 + 6}));
  // A small viewport counts as 480 px.
  EXPECT_EQ(visible_range(l, 0, 100), (VisibleRange{0, 10 + 6}));
  // In the middle.
  EXPECT_EQ(visible_range(l, 2000, 600), (VisibleRange{40 - 6, 52 + 6}));
  // Beyond the end: clamped to the last rows.
  EXPECT_EQ(visible_range(l, 99999, 600), (VisibleRange{99 - 6, 100}));
  EXPECT_EQ(visible_range(RowLayout{}, 0, 600), (VisibleRange{0, 0}));
}

// The row layout keeps each row's estimate across frames: after every change to the items or to
// a row's flags it must equal the layout worked out afresh.
TEST(TranscriptEstimate, KeptRowEstimatesFollowEveryChange) {
  gui();
  testing::Harness h;
  App& app = h.app();
  app.virtualized_transcript = true;
  std::string long_prompt;
  for (int i = 0; i < 6; ++i) long_prompt += "line\n";
  testing::open_session_with(app, {user(1, "first"), reply(2, std::string(300, 'a')), tool(3, "c1", "bash", "ls"),
                                   tool(4, "c2", "bash", "pwd"), user(5, long_prompt), reply(6, "short"), notice(7, "note")});
  auto& items = app.session_model.open_session->items;
  auto heights = [&] {
    const TranscriptView v(app);
    const auto summary = model::analysis_summary(items, false);
    std::vector<float> groups(summary.groups.size());
    for (std::size_t k = 0; k < groups.size(); ++k) groups[k] = tool_steps_height(summary.groups[k], items, group_expanded(v, summary.groups[k]), v);
    return transcript_rows_collect(items, summary, groups, v).row_heights;
  };
  auto afresh = [&] {
    // Another session drops the kept estimates.
    const auto id = app.session_model.selected_session_id;
    app.session_model.selected_session_id = "another";
    (void)heights();
    app.session_model.selected_session_id = id;
    return heights();
  };
  (void)heights();
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"a call's output arrives", [&] { items[3].tool()->output = out("one\ntwo\nthree"); }},
      {"a reply's text replaced by one as long with more lines",
       [&] {
         std::string text(300, 'b');
         for (std::size_t i = 20; i < text.size(); i += 20) text[i] = '\n';
         std::get<Entry::Assistant>(items[1].value).text = std::move(text);
       }},
      {"a short text replaced by another of its length", [&] { std::get<Entry::Notice>(items[6].value).text = "n\nte"; }},
      {"the long prompt unfolded", [&] { app.transcript.expanded_items.insert(5); }},
      {"a new last reply takes the action row", [&] { items.push_back(reply(8, "the new last reply")); }},
      {"older items put in front", [&] { items.insert(items.begin(), {user(0, std::string(500, 'o')), reply(0, "older")}); }},
      {"an item dropped", [&] { items.erase(items.begin() + 3); }},
  };
  for (const Change& c : changes) {
    c.apply();
    const auto kept = heights();
    EXPECT_EQ(kept, afresh()) << c.what;
  }
}

namespace window_test_kept {

using Event = vek::wire::SessionWireEvent;
nlohmann::json text_of(const std::string& text) { return nlohmann::json::array({{{"type", "text"}, {"text", text}}}); }
Event turn_start(double seq, int turn) { return {"turn/start", seq, seq, {{"turn", turn}}, false}; }
Event turn_end(double seq) { return {"turn/end", seq, seq, nlohmann::json::object(), false}; }
Event prompt(double seq, const std::string& text) {
  return {"user/message", seq, seq, nlohmann::json{{"source", {{"kind", "user"}}}, {"content", text_of(text)}}, false};
}
Event answer(double seq, const std::string& text) {
  return {"assistant/message", seq, seq, {{"message", {{"content", text_of(text)}}}}, false};
}
Event thought(double seq, const std::string& reasoning, const std::string& text) {
  return {"assistant/message", seq, seq,
          {{"message", {{"content", nlohmann::json::array({{{"type", "reasoning"}, {"text", reasoning}}, {{"type", "text"}, {"text", text}}})}}}},
          false};
}
Event call(double seq, const std::string& id) {
  return {"tool/call", seq, seq, nlohmann::json{{"callId", id}, {"name", "bash"}, {"arguments", R"({"command":"ls"})"}}, false};
}
Event result(double seq, const std::string& id, bool error) {
  return {"tool/result", seq, seq, {{"message", {{"toolCallId", id}, {"isError", error}, {"content", text_of("one\ntwo")}}}}, false};
}
void open_records(App& app, const std::string& id, std::vector<Event> records) {
  protocol::SessionSnapshot snapshot;
  snapshot.session_id = id;
  snapshot.records = std::move(records);
  app.session_model.selected_session_id = id;
  app.session_model.open_session = model::transcript_from_snapshot(std::move(snapshot));
}

}  // namespace window_test_kept

// The figures the views keep across frames (the tool groups, the rows' layout, the turn starts)
// equal the ones worked out afresh after each change the Host's events or the view's flags make.
// A stream's text changes no item, and an item edited in place (which the Host's events never do)
// goes unseen: the kept figures are not worked out again on every frame.
TEST(TranscriptKept, KeptFiguresFollowTheEventsAndTheFlags) {
  using namespace window_test_kept;
  gui();
  testing::Harness h;
  App& app = h.app();
  app.virtualized_transcript = true;
  std::string long_prompt;
  for (int i = 0; i < 8; ++i) long_prompt += "line\n";
  open_records(app, "s1",
               {turn_start(1, 1), prompt(2, "first"), call(3, "c1"), call(4, "c2"), result(5, "c1", false), answer(6, "done"),
                turn_start(7, 2), prompt(8, long_prompt), call(9, "c3"), call(10, "c4"), answer(11, "more"), turn_end(11.5)});
  auto& session = *app.session_model.open_session;
  auto check = [&](const char* what) {
    const TranscriptView v(app);
    const auto& items = session.items;
    const auto& kept = kept_analysis(v);
    const auto afresh = model::analysis_summary(items, session_busy(v));
    EXPECT_EQ(kept.groups, afresh.groups) << what;
    EXPECT_EQ(kept.grouped, afresh.grouped) << what;
    std::vector<float> groups(afresh.groups.size());
    for (std::size_t k = 0; k < groups.size(); ++k)
      groups[k] = tool_steps_height(afresh.groups[k], items, group_expanded(v, afresh.groups[k]), v);
    const auto layout = transcript_rows_collect(items, afresh, groups, v);
    const auto& kept_layout = kept_row_layout(v, kept);
    EXPECT_EQ(kept_layout.row_heights, layout.row_heights) << what;
    EXPECT_EQ(kept_layout.row_starts, layout.row_starts) << what;
    EXPECT_EQ(kept_turn_starts(v), turn_starts(&session)) << what;
  };
  check("opened");
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"a call's result arrives", [&] { model::transcript_push_event(session, result(12, "c2", true)); }},
      {"a stream starts: the last group is live",
       [&] { session.active_attempt = vek::wire::StreamingAttempt{"a1", "", "", 1, 1, true}; }},
      {"the stream ends", [&] { session.active_attempt.reset(); }},
      {"a new turn", [&] {
         model::transcript_push_event(session, turn_start(13, 3));
         model::transcript_push_event(session, prompt(14, "third"));
         model::transcript_push_event(session, call(15, "c5"));
         model::transcript_push_event(session, call(16, "c6"));
       }},
      {"the turn ends", [&] { model::transcript_push_event(session, turn_end(16.2)); }},
      {"a stream in the turn of the last group", [&] { session.active_attempt = vek::wire::StreamingAttempt{"a1", "", "", 1, 1, true}; }},
      {"that stream ends", [&] { session.active_attempt.reset(); }},
      {"a reply with reasoning", [&] { model::transcript_push_event(session, thought(16.5, "weighing", "answer")); }},
      {"a prompt without calls", [&] {
         model::transcript_push_event(session, prompt(18, "fourth"));
       }},
      {"a stream in its turn: no group is live", [&] { session.active_attempt = vek::wire::StreamingAttempt{"a1", "", "", 1, 1, true}; }},
      {"the stream ends again", [&] { session.active_attempt.reset(); }},
      {"a turn starts before its prompt", [&] { model::transcript_push_event(session, turn_start(19, 5)); }},
      {"its prompt and calls come", [&] {
         model::transcript_push_event(session, prompt(20, "fifth"));
         model::transcript_push_event(session, call(21, "c7"));
       }},
      {"another call joins its group", [&] { model::transcript_push_event(session, call(22, "c8")); }},
      {"a call of an earlier turn fails", [&] { model::transcript_push_event(session, result(23, "c3", true)); }},
      {"a reply after the calls", [&] { model::transcript_push_event(session, answer(24, "after the calls")); }},
      {"a stream starts as a call comes", [&] {
         session.active_attempt = vek::wire::StreamingAttempt{"a3", "", "", 1, 1, true};
         model::transcript_push_event(session, call(25, "c9"));
       }},
      {"the stream ends as the call's result comes", [&] {
         session.active_attempt.reset();
         model::transcript_push_event(session, result(26, "c9", false));
       }},
      {"a group folded", [&] { app.transcript.tool_group_expanded[3] = false; }},
      {"a group unfolded", [&] { app.transcript.tool_group_expanded[3] = true; }},
      {"a tool step unfolded", [&] { app.transcript.expanded_tool_steps.insert("c1"); }},
      {"the long prompt unfolded", [&] { app.transcript.expanded_items.insert(8); }},
      {"a notice on a reply", [&] { app.transcript.item_notice = ItemNotice{"saved", std::nullopt, "6", 3}; }},
      {"an older page in front",
       [&] { model::transcript_merge_older_page(session, {turn_start(0.5, 0), prompt(0.6, "zeroth"), answer(0.7, "zero")}, false); }},
      {"another snapshot", [&] { open_records(app, "s1", {turn_start(1, 1), prompt(2, "only"), call(3, "c1"), call(4, "c2")}); }},
      {"another session", [&] { open_records(app, "s2", {prompt(1, "other"), answer(2, "reply")}); }},
  };
  for (const auto& [what, change] : changes) {
    change();
    check(what);
  }

  // Without a change of the events the kept figures stand: a streamed text, or an edit in place.
  const TranscriptView v(app);
  const auto groups_before = kept_analysis(v).groups;
  const auto heights_before = kept_row_layout(v, kept_analysis(v)).row_heights;
  session.active_attempt = vek::wire::StreamingAttempt{"a2", "", "", 1, 1, true};
  session.active_attempt->text = "streamed";
  session.active_attempt->streaming = false;
  std::get<Entry::Assistant>(session.items[1].value).text = std::string(400, 'x');
  EXPECT_EQ(kept_analysis(v).groups, groups_before);
  EXPECT_EQ(kept_row_layout(v, kept_analysis(v)).row_heights, heights_before);
}

TEST(TranscriptWindow, LaysOutOnlyTheRowsNearTheViewport) {
  gui();
  testing::Harness h;
  App& app = h.app();
  app.virtualized_transcript = true;
  testing::open_session_with(app, testing::generated_transcript(10'000));
  app.transcript.transcript_follow = false;
  app.transcript.transcript_offset = 0;
  app.transcript.transcript_viewport_height = 760;

  auto image = tk::render_to_image(view_transcript(app), {1000, 800}, 1, ui::app_theme(app.appearance));
  ASSERT_FALSE(image.isNull());
  const FrameRows top = frame_rows(tk::lay_out(view_transcript(app), {1000, 800}));
  EXPECT_EQ(top.first, 0u);
  EXPECT_LT(top.last, 60u);
  EXPECT_GT(top.laid_out(), 0u);
  EXPECT_LE(top.laid_out(), 2 * (top.last - top.first));

  // Scrolled to the middle: the window moves, still a few dozen rows.
  app.transcript.transcript_offset = 400'000;
  const FrameRows mid = frame_rows(tk::lay_out(view_transcript(app), {1000, 800}));
  EXPECT_GT(mid.first, 1000u);
  EXPECT_LT(mid.last - mid.first, 60u);
  EXPECT_LE(mid.laid_out(), 2 * (mid.last - mid.first));

  // Following the end: the last rows.
  app.transcript.transcript_follow = true;
  const FrameRows end = frame_rows(tk::lay_out(view_transcript(app), {1000, 800}));
  EXPECT_EQ(end.last, 10'000u);
  EXPECT_LT(end.last - end.first, 60u);
}

// The transcript in a running toolkit program, driven by real wheel events and the App's own
// scroll handling and tick.
struct ScrollProbe {
  bool operator==(const ScrollProbe&) const = default;
};

class TranscriptWindow {
 public:
  explicit TranscriptWindow(App& app, std::function<tk::Element(const App&)> view = [](const App& a) { return view_transcript(a); })
      : app_(app) {
    tk::Program p;
    p.update = [this](tk::Msg m) -> tk::Task {
      if (m.is<ScrollProbe>()) {
        return tk::Task::operate([this] {
          struct Read final : tk::Operation {
            float* offset;
            float* max;
            tk::Rect* viewport;
            void scrollable(const std::string* id, tk::ScrollState& st, const tk::Rect& b, tk::Size content) override {
              if (!id || *id != "transcript_view") return;
              *max = std::max(0.f, content.height - b.height);
              *offset = st.resolve(st.y, *max);
              *viewport = b;
            }
          };
          auto op = std::make_shared<Read>();
          op->offset = &offset_;
          op->max = &max_;
          op->viewport = &viewport_;
          return op;
        });
      }
      if (auto* msg = m.get<Message>()) {
        // A tick stands for the services' wake-ups as well, as in the harness: each Host event
        // waiting is handed over as its own message first.
        if (msg->kind() != kind::Tick) return app_.update(*msg);
        std::vector<tk::Task> tasks;
        for (auto& event : app_.take_host_events()) tasks.push_back(app_.update(std::move(event)));
        tasks.push_back(app_.update(*msg));
        return tk::Task::batch(std::move(tasks));
      }
      return {};
    };
    p.view = [this, view = std::move(view)] { return view(app_); };
    p.theme = [this] { return ui::app_theme(app_.appearance); };
    rt_ = std::make_unique<tk::Runtime>(std::move(p));
    rt_->start();
    rt_->resize({1000, 800}, 1);
    settle();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      rt_->process_messages();
      rt_->render();
    }
  }
  void send(Message m) {
    rt_->send(tk::Msg(std::move(m)));
    settle();
  }
  void wheel_up(float lines, tk::Point at = {500, 300}) {
    rt_->dispatch(tk::ev::CursorMoved{at});
    rt_->dispatch(tk::ev::WheelScrolled{true, 0, lines});
    settle();
  }
  void click(tk::Point at) {
    rt_->dispatch(tk::ev::CursorMoved{at});
    rt_->dispatch(tk::ev::ButtonPressed{});
    rt_->dispatch(tk::ev::ButtonReleased{});
    settle();
  }
  // A press at `from`, a move to `to` and the release there.
  void drag(tk::Point from, tk::Point to) {
    rt_->dispatch(tk::ev::CursorMoved{from});
    rt_->dispatch(tk::ev::ButtonPressed{});
    rt_->dispatch(tk::ev::CursorMoved{to});
    rt_->dispatch(tk::ev::ButtonReleased{});
    settle();
  }
  // Where the line `text` is drawn in the window; nothing while it is not drawn.
  std::optional<float> line_top(const std::string& text) {
    tk::DrawnTextCollector drawn;
    rt_->render();
    for (const auto& l : drawn.lines())
      if (l.text == text) return l.bounds.y;
    return std::nullopt;
  }
  // Where each line `text` is drawn in the window, top first.
  std::vector<tk::Rect> lines_of(const std::string& text) {
    tk::DrawnTextCollector drawn;
    rt_->render();
    std::vector<tk::Rect> out;
    for (const auto& l : drawn.lines())
      if (l.text == text) out.push_back(l.bounds);
    std::sort(out.begin(), out.end(), [](const tk::Rect& a, const tk::Rect& b) { return a.y < b.y; });
    return out;
  }
  QImage render() { return rt_->render(); }
  // Where the window's measured widgets were laid out.
  const tk::LayoutQuery& measurements() const { return rt_->measurements(); }
  // How many times the view was built so far.
  std::uint64_t builds() const { return rt_->view_times().builds(); }
  // The scroll offset and its largest value.
  std::pair<float, float> scroll() {
    rt_->send(tk::Msg(ScrollProbe{}));
    settle();
    return {offset_, max_};
  }
  // Where the transcript's scrolling area is in the window.
  tk::Rect viewport() {
    (void)scroll();
    return viewport_;
  }

 private:
  App& app_;
  std::unique_ptr<tk::Runtime> rt_;
  float offset_ = -1, max_ = -1;
  tk::Rect viewport_{};
};

// Host events of a streaming reply and of a finished entry, delivered as the Host client would.
protocol::HostEvent stream_frame(nlohmann::json frame) { return protocol::ev::AssistantFrame{"s1", std::move(frame)}; }
protocol::HostEvent reply_chunk(const std::string& text) {
  return stream_frame({{"type", "chunk"}, {"chunk", {{"type", "text-delta"}, {"text", text}}}});
}
protocol::HostEvent prompt_event(double seq) {
  vek::wire::SessionWireEvent e;
  e.kind = "user/message";
  e.seq = seq;
  e.time = 1.7e12 + seq;
  e.data = nlohmann::json{{"source", {{"kind", "user"}}},
            {"content", nlohmann::json::array({{{"type", "text"}, {"text", "and one more thing"}}})}};
  return protocol::ev::Event{"s1", std::move(e)};
}

// The two roads of the transcript, each with a transcript long enough to scroll: the paged rows and
// the virtual list.
struct RoadCase {
  const char* what;
  bool virtualized;
  std::size_t items;
};
constexpr RoadCase kRoads[] = {{"paged", false, 150}, {"virtual", true, 10'000}};

// A window whose transcript takes the paged rows or the virtual list, connected to its Host (or
// not), with session "s1" open on `items`, running.
struct RoadWindow {
  RoadWindow(bool virtualized, std::vector<testing::Entry> items, bool connect = true)
      : app(prepared(h, virtualized, connect, std::move(items))), w(app) {}
  static App& prepared(testing::Harness& h, bool virtualized, bool connect, std::vector<testing::Entry> items) {
    App& app = h.app();
    app.virtualized_transcript = virtualized;
    if (connect) h.inject(testing::connected());
    testing::open_session_with(app, std::move(items));
    return app;
  }
  // Two ticks per step: the App's first tick ends at the start-up tickets load.
  void tick() {
    w.send(msg::Tick());
    w.send(msg::Tick());
  }
  testing::Harness h;
  App& app;
  TranscriptWindow w;
};

// The end is followed while the user is there: the tick snaps the transcript after every change.
// A user who scrolled up to read stays where they are while the reply streams and entries
// arrive, until "Latest" takes them back to the end, which is then followed again.
TEST(TranscriptWindow, FollowsAStreamingReplyOnlyWhileAtTheEnd) {
  gui();
  for (const RoadCase& mode : kRoads) {
    SCOPED_TRACE(mode.what);
    RoadWindow r(mode.virtualized, testing::generated_transcript(mode.items));
    testing::Harness& h = r.h;
    App& app = r.app;
    TranscriptWindow& w = r.w;
    auto tick = [&] { r.tick(); };
    auto at_end = [&] {
      auto [offset, max] = w.scroll();
      return max > 800 && offset >= max - 1;
    };

    // Opening the session shows its end.
    tick();
    EXPECT_TRUE(at_end());

    // The reply streams in: every chunk keeps the end in view.
    double seq = 1e6;
    h.inject(stream_frame({{"type", "start"}, {"attemptId", "a1"}, {"turn", 1}, {"step", 1}}));
    std::string line = "A line of the streaming reply that grows the transcript.\n\n";
    for (int i = 0; i < 4; ++i) {
      h.inject(reply_chunk(line + line + line));
      tick();
      EXPECT_TRUE(at_end()) << "chunk " << i;
    }
    EXPECT_TRUE(app.transcript.reply_markdown) << "the live reply is drawn as markdown";

    // The user reads older entries: neither chunks nor new entries pull them down.
    w.wheel_up(8);
    const auto [held, max_before] = w.scroll();
    ASSERT_LT(held, max_before - 200);
    EXPECT_FALSE(app.transcript.transcript_follow);
    for (int i = 0; i < 4; ++i) {
      h.inject(reply_chunk(line + line + line));
      h.inject(prompt_event(seq++));
      tick();
    }
    const auto [kept, max_after] = w.scroll();
    EXPECT_EQ(transcript_items(app).size(), mode.items + 4) << "the new entries arrived";
    EXPECT_FLOAT_EQ(kept, held);
    EXPECT_GT(max_after, max_before + 200);

    // "Latest" goes back to the end, and the end is followed again.
    w.send(msg::TranscriptJumpToEnd());
    EXPECT_TRUE(at_end());
    for (int i = 0; i < 3; ++i) {
      h.inject(reply_chunk(line + line + line));
      tick();
      EXPECT_TRUE(at_end()) << "chunk after Latest " << i;
    }
  }
}

// The transcript moves with the keys a reader uses and with its scroll bar, on both roads and in
// a session of 60 entries: Page Up and Page Down a page, Ctrl+Home to the first entry (by its
// index: the first row is laid out, however long the session), Ctrl+End back to the end, which is
// followed again; a press on the bar's track and a drag of its thumb move it too.
TEST(TranscriptWindow, PagingKeysAndTheScrollBarMoveIt) {
  gui();
  auto key = [](tk::NamedKey k, std::uint32_t mods = 0) {
    return msg::KeyboardEvent(tk::Event(tk::ev::KeyPressed{tk::Key{k, ""}, mods, ""}));
  };
  const RoadCase roads[] = {{"paged, 60 entries", false, 60}, {"paged, 950 entries", false, 950}, {"virtual, 50,000 entries", true, 50'000}};
  for (const RoadCase& mode : roads) {
    SCOPED_TRACE(mode.what);
    RoadWindow r(mode.virtualized, testing::generated_transcript(mode.items));
    TranscriptWindow& w = r.w;
    r.tick();
    const auto [end, max] = w.scroll();
    ASSERT_GT(max, 800);
    EXPECT_NEAR(end, max, 1);

    w.send(key(tk::NamedKey::PageUp));
    const float up = w.scroll().first;
    EXPECT_LT(up, end - 400);
    EXPECT_FALSE(r.app.transcript.transcript_follow);
    r.tick();
    EXPECT_FLOAT_EQ(w.scroll().first, up) << "the tick pulled the transcript back";
    w.send(key(tk::NamedKey::PageUp));
    EXPECT_LT(w.scroll().first, up - 400);
    w.send(key(tk::NamedKey::PageDown));
    EXPECT_NEAR(w.scroll().first, up, 2);

    w.send(key(tk::NamedKey::Home, tk::kCtrl));
    r.tick();
    EXPECT_EQ(w.scroll().first, 0);
    EXPECT_TRUE(w.measurements().find(row_id(0, ""))) << "the first entry is not laid out";

    w.send(key(tk::NamedKey::End, tk::kCtrl));
    r.tick();
    const auto [back, max_now] = w.scroll();
    EXPECT_NEAR(back, max_now, 1);
    EXPECT_TRUE(r.app.transcript.transcript_follow);

    // The bar: a press on its track near the top jumps there; a drag of the thumb to the bottom
    // takes it back to the end.
    w.click({995, 90});
    const float pressed = w.scroll().first;
    EXPECT_LT(pressed, max_now / 4);
    r.tick();
    EXPECT_NEAR(w.scroll().first, pressed, 1) << "the tick pulled the transcript back";
    if (!mode.virtualized) {
      w.drag({995, 100}, {995, 790});
      const auto [dragged, max_dragged] = w.scroll();
      EXPECT_NEAR(dragged, max_dragged, 2);
    }
  }
}

// A wheel step builds a view only where what the views show of the scrolling changed: leaving the
// end (the jump button comes), reaching the top (it goes), and every step of the virtual list (its
// rows follow the offset). Over the paged rows a step only moves what the last layout placed.
TEST(TranscriptWindow, AWheelStepBuildsAViewOnlyWhereWhatItShowsChanged) {
  gui();
  for (const RoadCase& mode : kRoads) {
    SCOPED_TRACE(mode.what);
    RoadWindow r(mode.virtualized, testing::generated_transcript(mode.items), false);
    App& app = r.app;
    TranscriptWindow& w = r.w;
    r.tick();
    ASSERT_TRUE(app.transcript.transcript_follow);

    std::uint64_t built = w.builds();
    // Beside the rows: a prompt coming under the pointer would show its action row.
    w.wheel_up(1, {30, 300});
    EXPECT_FALSE(app.transcript.transcript_follow);
    EXPECT_GT(w.builds(), built) << "leaving the end shows the jump button";
    for (int i = 0; i < 3; ++i) {
      const float offset = w.scroll().first;  // (the probe's own message builds a view)
      const auto line = w.line_top("bump the image");
      built = w.builds();
      w.wheel_up(1, {30, 300});
      if (mode.virtualized) {
        EXPECT_GT(w.builds(), built) << "step " << i;
      } else {
        EXPECT_EQ(w.builds(), built) << "step " << i;
      }
      EXPECT_NE(w.line_top("bump the image"), line) << "the frame drawn moved, step " << i;
      EXPECT_LT(w.scroll().first, offset - 1) << "step " << i;
    }
    // The wheel as the window's listener reports it changes nothing shown by itself.
    built = w.builds();
    w.send(msg::WheelScrolled(1.0f));
    EXPECT_EQ(w.builds(), built);

    if (mode.virtualized) continue;
    w.wheel_up(100'000, {30, 300});
    EXPECT_LE(app.transcript.transcript_offset, TranscriptSlice::kJumpHiddenWithin);
    EXPECT_GT(w.builds(), built) << "at the top the jump button goes";
  }
}

// A reply that ends keeps the place of the text being read: at the end of a long transcript that
// follows it, scrolled up a little to read it, and in a short transcript that does not scroll,
// with its reasoning shown while it streamed, in both transcript modes.
TEST(TranscriptWindow, AReplyThatEndsKeepsItsTextWhereItWas) {
  gui();
  struct Case {
    const char* what;
    bool virtualized;
    std::size_t items;
    float wheel_up;  // lines scrolled up before the reply ends
  };
  const Case cases[] = {
      {"paged, following the end", false, 40, 0},  {"paged, reading above the end", false, 40, 2},
      {"virtual, following the end", true, 400, 0}, {"virtual, reading above the end", true, 400, 2},
      {"a short transcript", false, 1, 0},
  };
  const std::string first = "The first line of the reply that is being read.";
  const std::string reasoning = "Looking at the tree first.\nThen the root view.\nThen the layers it places.\nThen the overlays.";
  std::string body = first + "\n\n";
  for (int i = 0; i < 6; ++i) body += "Another paragraph of the reply, long enough to take a line of its own.\n\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoadWindow r(c.virtualized, c.items == 1 ? std::vector<testing::Entry>{user(1, "Where is the root view drawn?")}
                                             : testing::generated_transcript(c.items));
    testing::Harness& h = r.h;
    App& app = r.app;
    TranscriptWindow& w = r.w;
    auto tick = [&] { r.tick(); };
    tick();
    h.inject(stream_frame({{"type", "start"}, {"attemptId", "a1"}, {"turn", 1}, {"step", 1}}));
    h.inject(stream_frame({{"type", "chunk"}, {"chunk", {{"type", "reasoning-delta"}, {"text", reasoning}}}}));
    h.inject(reply_chunk(body));
    tick();
    if (c.wheel_up > 0) w.wheel_up(c.wheel_up);
    const auto live = w.line_top(first);
    ASSERT_TRUE(live) << "the reply's first line is in view while it streams";

    h.inject(stream_frame({{"type", "end"}, {"outcome", {{"kind", "completed"}}}}));
    vek::wire::SessionWireEvent done;
    done.kind = "assistant/message";
    done.seq = done.time = 1e6;
    done.data = {{"message",
                  {{"content", nlohmann::json::array({{{"type", "reasoning"}, {"text", reasoning}}, {{"type", "text"}, {"text", body}}})}}}};
    h.inject(protocol::ev::Event{"s1", std::move(done)});
    tick();
    ASSERT_FALSE(live_stream(app)) << "the reply has ended";
    const auto ended = w.line_top(first);
    ASSERT_TRUE(ended);
    EXPECT_NEAR(*ended, *live, 0.5f);
    tick();
    EXPECT_NEAR(w.line_top(first).value_or(-1), *live, 0.5f) << "and stays there";
  }
}

// A finished session opens with each reply's reasoning folded under its own closed toggle: no card
// and no room kept for one. Each toggle opens and closes its own reply only, and what the live
// reply's toggle chose stays with the reply it becomes.
TEST(TranscriptWindow, EachReplysReasoningToggleIsItsOwn) {
  gui();
  const std::string first = "Weighing the first answer.", second = "Weighing the second answer.", live = "Weighing the third answer.";
  RoadWindow r(false, {user(1, "First question?"), reply(2, "The first answer.", first), user(3, "Second question?"),
                       reply(4, "The second answer.", second)});
  App& app = r.app;
  TranscriptWindow& w = r.w;
  app.ui_language = UiLanguage::English;
  r.tick();
  auto shown = [&](const std::string& text) { return w.line_top(text).has_value(); };
  EXPECT_FALSE(shown(first));
  EXPECT_FALSE(shown(second)) << "the newest reply of a finished session shows its reasoning under a closed toggle";
  const auto heads = w.lines_of("Lattice Agent");
  const auto text = w.line_top("The second answer.");
  ASSERT_EQ(heads.size(), 2u);
  ASSERT_TRUE(text);
  EXPECT_LT(*text - heads[1].y, 40) << "a closed toggle keeps no room for its card";

  auto press_toggle = [&](std::size_t i) {
    const auto toggles = w.lines_of("Reasoning");
    ASSERT_EQ(toggles.size(), 2u) << "each reply with reasoning has its toggle";
    w.click(toggles[i].centre());
  };
  press_toggle(0);
  EXPECT_TRUE(shown(first));
  EXPECT_FALSE(shown(second)) << "the first reply's toggle opens the first reply only";
  press_toggle(1);
  EXPECT_TRUE(shown(first));
  EXPECT_TRUE(shown(second));
  press_toggle(0);
  EXPECT_FALSE(shown(first));
  EXPECT_TRUE(shown(second)) << "closing one leaves the other open";

  // The live reply shows its reasoning as it streams; its toggle closes it, and the reply that
  // takes its place keeps it closed.
  r.h.inject(stream_frame({{"type", "start"}, {"attemptId", "a9"}, {"turn", 3}, {"step", 1}}));
  r.h.inject(stream_frame({{"type", "chunk"}, {"chunk", {{"type", "reasoning-delta"}, {"text", live}}}}));
  r.tick();
  ASSERT_TRUE(shown(live));
  const auto live_toggle = w.lines_of("Reasoning \u25be");
  ASSERT_EQ(live_toggle.size(), 1u);
  w.click(live_toggle[0].centre());
  EXPECT_FALSE(shown(live));
  EXPECT_TRUE(shown(second)) << "the live reply's toggle is its own";
  r.h.inject(stream_frame({{"type", "end"}, {"outcome", {{"kind", "completed"}}}}));
  vek::wire::SessionWireEvent done;
  done.kind = "assistant/message";
  done.seq = done.time = 5;
  done.data = {{"message", {{"content", nlohmann::json::array({{{"type", "reasoning"}, {"text", live}}, {{"type", "text"}, {"text", "The third answer."}}})}}}};
  r.h.inject(protocol::ev::Event{"s1", std::move(done)});
  r.tick();
  ASSERT_FALSE(live_stream(app));
  ASSERT_TRUE(shown("The third answer."));
  EXPECT_FALSE(shown(live)) << "the finished reply keeps what the live reply's toggle chose";
  EXPECT_TRUE(shown(second));
}

// A reply's reasoning opened under its toggle: a short reasoning takes its own height, with no
// empty band between the toggle and its lines, and a long one the preview's height with its last
// lines; on both roads, for a finished reply and for the live one.
TEST(TranscriptWindow, AnOpenReasoningTakesNoMoreRoomThanItsLines) {
  gui();
  const std::string long_reasoning = [] {
    std::string r;
    for (int i = 1; i <= 20; ++i) r += "Step " + std::to_string(i) + " of the plan.\n";
    return r + "The last step.";
  }();
  for (const RoadCase& mode : kRoads) {
    SCOPED_TRACE(mode.what);
    RoadWindow r(mode.virtualized, {user(1, "First question?"), reply(2, "The first answer.", "Weighing the first answer."),
                                    user(3, "Second question?"), reply(4, "The second answer.", long_reasoning)});
    App& app = r.app;
    TranscriptWindow& w = r.w;
    app.ui_language = UiLanguage::English;
    app.transcript.show_reasoning = true;
    r.tick();
    const auto heads = w.lines_of("Lattice Agent");
    ASSERT_EQ(heads.size(), 2u);
    const auto first = w.line_top("Weighing the first answer.");
    const auto first_text = w.line_top("The first answer.");
    ASSERT_TRUE(first && first_text);
    // The header (17 px), the column's spacing (10) and the line's own leading.
    EXPECT_LT(*first - heads[0].bottom(), 16) << "empty space between the toggle and a one-line reasoning";
    EXPECT_LT(*first_text - *first, 36) << "empty space between a one-line reasoning and the reply's text";
    const auto last = w.line_top("The last step.");
    const auto second_text = w.line_top("The second answer.");
    ASSERT_TRUE(last && second_text) << "the long reasoning shows its last line";
    EXPECT_FALSE(w.line_top("Step 1 of the plan.")) << "the long reasoning is not cut to the preview";
    EXPECT_LT(*second_text - *last, 36);

    // The live reply: its first line of reasoning stands under its toggle, not at the foot of an
    // empty card.
    r.h.inject(stream_frame({{"type", "start"}, {"attemptId", "a9"}, {"turn", 3}, {"step", 1}}));
    r.h.inject(stream_frame({{"type", "chunk"}, {"chunk", {{"type", "reasoning-delta"}, {"text", "Looking first."}}}}));
    r.tick();
    const auto toggle = w.lines_of("Reasoning \u25be");
    const auto live = w.line_top("Looking first.");
    ASSERT_EQ(toggle.size(), 1u);
    ASSERT_TRUE(live);
    EXPECT_LT(*live - toggle[0].bottom(), 16) << "empty space between the live toggle and its first line";
  }
}

// A reply of reasoning alone (a step that only thought before its tool call): closed from its own
// toggle, it keeps the toggle, so the same reasoning can be opened again.
TEST(TranscriptWindow, AReasoningClosedFromItsToggleCanBeOpenedAgain) {
  gui();
  for (const RoadCase& mode : kRoads) {
    SCOPED_TRACE(mode.what);
    RoadWindow r(mode.virtualized, {user(1, "Look around."), reply(2, "", "Reading the tree first."), user(3, "And then?"),
                                    reply(4, "Done.", "")});
    App& app = r.app;
    TranscriptWindow& w = r.w;
    app.ui_language = UiLanguage::English;
    app.transcript.show_reasoning = true;
    r.tick();
    ASSERT_TRUE(w.line_top("Reading the tree first."));
    ASSERT_EQ(w.lines_of("Reasoning").size(), 1u);
    w.send(msg::ReasoningVisibilityToggled({2, false, {}, false}));
    r.tick();
    EXPECT_FALSE(w.line_top("Reading the tree first."));
    ASSERT_EQ(w.lines_of("Reasoning").size(), 1u) << "the closed reasoning lost its toggle";
    EXPECT_TRUE(w.lines_of("\u2026").empty()) << "no stand-in line for a text the reply does not have";
    w.send(msg::ReasoningVisibilityToggled({2, false, {}, true}));
    r.tick();
    EXPECT_TRUE(w.line_top("Reading the tree first."));
  }
}

// A short session as the Host sends it: the prompt, a reply that asks while the turn runs, the
// question answered and the reply after it. The reply that asked keeps its header (and its text its
// place) when the next reply comes; no header row heads the prompt, and once the turn is over the
// replies' own headers are the only ones left.
TEST(TranscriptWindow, AnAnsweredQuestionLeavesEveryReplyItsHeader) {
  gui();
  for (const RoadCase& mode : kRoads) {
    SCOPED_TRACE(mode.what);
    RoadWindow r(mode.virtualized, {user(1, "Build the project."), reply(3, "Which build type do you want?")});
    App& app = r.app;
    TranscriptWindow& w = r.w;
    app.ui_language = UiLanguage::English;
    app.session_model.open_session->turn_running = true;
    r.h.inject(protocol::ev::Waterfall{"user-questions/request", "qu-1", "s1",
                                       nlohmann::json{{"questions",
                                                       {{{"id", "q1"}, {"question", "Which build type?"},
                                                         {"options", {{{"label", "Release"}}, {{"label", "Debug"}}}}}}}},
                                       "client-1"});
    r.tick();
    // The agent's name on the line just above a reply's text.
    auto head_of = [&](const std::string& text) -> std::optional<float> {
      const auto top = w.line_top(text);
      if (!top) return std::nullopt;
      for (const tk::Rect& head : w.lines_of("Lattice Agent"))
        if (head.y < *top && *top - head.y < 40) return head.y;
      return std::nullopt;
    };
    auto heads_above = [&](float y) {
      const auto heads = w.lines_of("Lattice Agent");
      return std::count_if(heads.begin(), heads.end(), [&](const tk::Rect& h) { return h.y < y; });
    };
    const auto prompt = w.line_top("Build the project.");
    const auto asked = w.line_top("Which build type do you want?");
    const auto asked_head = head_of("Which build type do you want?");
    ASSERT_TRUE(prompt && asked);
    ASSERT_TRUE(asked_head) << "the reply that asks has no header";
    EXPECT_EQ(heads_above(*prompt), 0) << "a header row heads the prompt";

    w.send(msg::QuestionOptionToggle({"qu-1", "Release", 0}));
    w.send(msg::QuestionSubmit({"qu-1", "client-1"}));
    r.h.inject(protocol::ev::EventAnswered{"qu-1", "client-1", true, "", ""});
    vek::wire::SessionWireEvent done;
    done.kind = "assistant/message";
    done.seq = done.time = 41;
    done.data = {{"message", {{"role", "assistant"}, {"content", window_test_kept::text_of("Done: a Release build.")}}}};
    r.h.inject(protocol::ev::Event{"s1", std::move(done)});
    r.tick();
    ASSERT_TRUE(app.session_model.questions.empty());
    EXPECT_EQ(head_of("Which build type do you want?"), asked_head) << "the reply that asked lost or moved its header";
    EXPECT_EQ(w.line_top("Which build type do you want?"), asked) << "the reply that asked moved";
    EXPECT_TRUE(head_of("Done: a Release build.")) << "the reply after the answer has no header";
    if (!mode.virtualized) testing::save_artefact(w.render(), "transcript", "answered_question_short_session");
    EXPECT_EQ(w.line_top("Build the project."), prompt);

    // The turn is over: the two replies' headers stay where they were, and they are the only ones.
    const auto done_head = head_of("Done: a Release build.");
    vek::wire::SessionWireEvent turn_end;
    turn_end.kind = "turn/end";
    turn_end.seq = turn_end.time = 42;
    turn_end.data = {{"turn", 1}};
    r.h.inject(protocol::ev::Event{"s1", std::move(turn_end)});
    r.tick();
    ASSERT_FALSE(app.session_model.open_session->turn_running);
    EXPECT_EQ(w.lines_of("Lattice Agent").size(), 2u) << "an empty header row stays";
    EXPECT_EQ(head_of("Which build type do you want?"), asked_head);
    EXPECT_EQ(head_of("Done: a Release build."), done_head);
    EXPECT_EQ(heads_above(*prompt), 0);
  }
}

// The queued prompts above the run status: all listed until the header folds them to the first;
// each row's buttons act on their own prompt, and sending now needs a running turn.
TEST(TranscriptQueue, StripShowsTheQueuedPromptsAndActsOnThem) {
  gui();
  testing::Harness h;
  App& app = h.app();
  app.ui_language = UiLanguage::English;
  h.inject(testing::connected());
  testing::open_session_with(app, {user(1, "first"), reply(2, "ok")});
  nlohmann::json next = nlohmann::json::array(
      {{{"id", "q1"}, {"content", nlohmann::json::array({{{"type", "text"}, {"text", "run the\nlinter"}}, {{"type", "image"}}})}},
       {{"id", "q2"}, {"content", nlohmann::json::array({{{"type", "text"}, {"text", "then the docs"}}})}}});
  h.inject(protocol::ev::ControlProjection{"s1", "inbox", {{"next-turn", next}}, 1});
  TranscriptWindow w(app);
  w.send(msg::Tick());
  w.send(msg::Tick());
  h.take_commands();
  auto at = [&w](const std::string& name) -> std::optional<tk::Point> {
    const auto r = mark_bounds(w.measurements(), name);
    if (!r || r->width <= 0) return std::nullopt;
    return r->centre();
  };
  // "2 queued" lists both prompts from the start; its header folds the list to the first.
  EXPECT_FLOAT_EQ(bottom_bar_height(app), 138);
  ASSERT_TRUE(at("queue-delete:q1"));
  EXPECT_TRUE(at("queue-delete:q2")) << "the list is open until its header folds it";
  EXPECT_EQ(queued_preview(ui::UiLanguage::English, "run the\nlinter"), "run the linter");
  EXPECT_EQ(queued_preview(ui::UiLanguage::English, "  \n"), "Attachment message");

  ASSERT_TRUE(at("queue-toggle"));
  w.click(*at("queue-toggle"));
  EXPECT_FALSE(app.composer.queue_panel_expanded);
  EXPECT_FLOAT_EQ(bottom_bar_height(app), 104);
  ASSERT_TRUE(at("queue-delete:q1"));
  EXPECT_FALSE(at("queue-delete:q2")) << "folded to the first prompt";
  w.click(*at("queue-toggle"));
  EXPECT_TRUE(app.composer.queue_panel_expanded);
  ASSERT_TRUE(at("queue-delete:q2"));
  w.click(*at("queue-delete:q2"));
  auto commands = h.take_commands();
  ASSERT_EQ(commands.size(), 1u);
  const auto* update = std::get_if<protocol::cmd::UpdateQueue>(&commands[0]);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->item_id, "q2");
  EXPECT_EQ(update->action.kind, protocol::QueueItemAction::Kind::Remove);

  // No turn runs: "send now" has nothing to send.
  ASSERT_TRUE(at("queue-send:q1"));
  w.click(*at("queue-send:q1"));
  EXPECT_TRUE(h.take_commands().empty());
}

// A prompt that a collaboration guest sent carries the guest's name from the tag the Host echoes.
TEST(TranscriptItems, GuestPromptsAreLabelledWithTheGuestsName) {
  testing::Harness h;
  App& app = h.app();
  testing::open_session_with(app, {user(1, "mine"), user(2, "theirs")});
  auto prompt_event = [](double seq, nlohmann::json source) {
    vek::wire::SessionWireEvent e;
    e.kind = "user/message";
    e.seq = seq;
    e.data = {{"source", std::move(source)}};
    return e;
  };
  auto& events = app.session_model.open_session->events;
  events.push_back(prompt_event(1, {{"kind", "user"}, {"rpcId", "d2c1f0e4-0000-4000-8000-000000000000"}}));
  events.push_back(prompt_event(2, {{"kind", "user"}, {"rpcId", "collab:room7:Ann%3A%25B:r12"}}));
  EXPECT_EQ(prompt_source(app, 1), std::nullopt);
  EXPECT_EQ(prompt_source(app, 2), "Ann:%B");
  EXPECT_EQ(prompt_source(app, 3), std::nullopt);
  app.session_model.selected_session_id.reset();
  EXPECT_EQ(prompt_source(app, 2), std::nullopt) << "no session selected: the user's own label";
}

// A drag over a reply's text selects part of it; the copy key then copies exactly that part,
// found through the text the block handed over when the selection started.
TEST(TranscriptSelection, DraggedReplyTextIsCopiedWithTheCopyKey) {
  testing::Harness h;
  App& app = h.app();
  auto clip = std::make_shared<testing::FakeClipboard>();
  app.window.clipboard = clip;
  const std::string text = "Selectable reply text that the user copies with the keyboard";
  testing::open_session_with(app, {user(1, "question"), reply(2, text)});
  h.tick();  // the features follow the selection
  gui();
  std::vector<Message> grabs;
  for (float y = 20; y < 400 && grabs.empty(); y += 4) {
    testing::ViewProbe probe(view_transcript(app), {900, 500});
    for (auto& m : probe.drag({80, y}, {300, y}))
      if (m.kind() == kind::PointerGrab) grabs.push_back(m);
  }
  ASSERT_GE(grabs.size(), 2u) << "no selectable reply text found";
  for (auto& m : grabs) h.deliver(std::move(m));
  ASSERT_TRUE(app.window.text_selection);
  // The press handed the block's whole text over with the selection's start.
  ASSERT_FALSE(app.window.text_selection->text.empty());
  EXPECT_NE(app.window.text_selection->text.view().find(text), std::string::npos);
  h.deliver(msg::KeyboardEvent(tk::Event(tk::ev::KeyPressed{tk::Key{tk::NamedKey::None, "c"}, tk::kCtrl, ""})));
  ASSERT_EQ(clip->written.size(), 1u) << h.app().session_model.status_line;
  EXPECT_GT(clip->written[0].size(), 5u);
  EXPECT_NE(text.find(clip->written[0]), std::string::npos) << clip->written[0];
  EXPECT_LT(clip->written[0].size(), text.size());
}

// A failed push (or a change summary that could not be written) leaves one line under the
// composer: it stands over the transcript's foot, so the composer and the transcript keep their
// places and the transcript's last lines stay where they were, when it comes and when it goes.
TEST(TranscriptWindow, ANoticeUnderTheComposerMovesNothing) {
  gui();
  testing::Harness h(testing::english());
  App& app = h.app();
  h.inject(testing::connected());
  testing::open_session_with(app, testing::generated_transcript(40));
  TranscriptWindow w(app, [](const App& a) { return view_session(a); });
  w.send(msg::Tick());
  const auto composer = w.measurements().find(kComposerFrameId);
  ASSERT_TRUE(composer) << "the composer is on screen";
  const tk::Rect viewport = w.viewport();
  const auto scrolled = w.scroll();
  ASSERT_GT(viewport.height, 100.f);
  struct Road {
    ui::UiTextKey line;
    std::function<void()> fail;
  };
  const std::vector<Road> roads = {
      {ui::text_key::GitActionFailedBranches,
       [&] {
         GitTaskOutcome failed;
         failed.op = GitOpKind::Push;
         failed.branch = "main";
         failed.dir = "/w";
         failed.error = "To github.com:o/r.git\n ! [rejected]        main -> main (fetch first)\nerror: failed to push some refs\n"
                        "hint: Updates were rejected because the remote contains work that you do not have locally.";
         w.send(msg::GitTaskFinished(failed));
         w.send(msg::GitErrorClose());  // the dialog explained; the line says where it is again
       }},
      {ui::text_key::NothingPushedAIChange,
       [&] {
         app.git.pending_push = PendingPush{"/w", "main", true};
         app.git.branch_op = GitOpKind::Summary;
         w.send(msg::GitChangeSummary(ChangeSummaryAnswer{"the model is not available", true}));
       }},
  };
  for (const Road& road : roads) {
    const std::string line(ui::ui_text(ui::UiLanguage::English, road.line));
    SCOPED_TRACE(line);
    road.fail();
    const auto drawn = w.line_top(line);
    ASSERT_TRUE(drawn) << "the notice is not drawn";
    EXPECT_EQ(w.measurements().find(kComposerFrameId), composer) << "the notice moved the composer";
    EXPECT_EQ(w.viewport(), viewport) << "the notice took height from the transcript";
    EXPECT_EQ(w.scroll(), scrolled) << "the notice scrolled the transcript";
    EXPECT_LT(*drawn, composer->y) << "the notice is not above the composer";
    EXPECT_GT(*drawn, viewport.y + viewport.height / 2) << "the notice is not at the transcript's foot";
    testing::save_artefact(w.render(), "transcript", road.line == ui::text_key::GitActionFailedBranches ? "notice_push_failed" : "notice_summary_failed");
    w.send(msg::LinkErrorDismiss());
    EXPECT_FALSE(w.line_top(line)) << "the notice's close did not put it away";
    EXPECT_EQ(w.measurements().find(kComposerFrameId), composer) << "the notice's going moved the composer";
    EXPECT_EQ(w.viewport(), viewport);
  }
}

// The connection blinks while an approval waits at the end of a long session: the banner that says
// so floats over the session, so neither the card's buttons nor the lines above them move before,
// during or after the blip, and a press during the blip reaches the button it lands on.
TEST(TranscriptWindow, AConnectionBlipMovesNothingUnderThePointer) {
  gui();
  for (const RoadCase& mode : kRoads) {
    SCOPED_TRACE(mode.what);
    testing::Harness h(testing::english());
    App& app = h.app();
    app.virtualized_transcript = mode.virtualized;
    auto approval = [] {
      return protocol::ev::Waterfall{"approval/request", "ap-1", "s1", nlohmann::json{{"toolName", "bash"}}, "client-1"};
    };
    h.inject(testing::connected());
    h.inject(approval());
    testing::open_session_with(app, testing::generated_transcript(mode.virtualized ? 400 : 40));
    TranscriptWindow w(app, [](const App& a) { return view_session(a); });
    auto tick = [&] {
      w.send(msg::Tick());
      w.send(msg::Tick());
    };
    tick();
    const auto before = mark_bounds(w.measurements(), "allow:ap-1");
    ASSERT_TRUE(before) << "the card is on screen";
    const auto line = w.line_top("Allow once");
    ASSERT_TRUE(line);

    h.inject(protocol::ev::Disconnected{"eof", false});
    tick();
    ASSERT_EQ(app.session_model.connection, model::Connection::Disconnected);
    const std::string banner(ui::ui_text(ui::UiLanguage::English, ui::text_key::ConnectionHostLostReconnecting));
    EXPECT_TRUE(w.line_top(banner)) << "the banner is drawn";
    EXPECT_EQ(mark_bounds(w.measurements(), "allow:ap-1"), before) << "the banner moved the card";
    EXPECT_EQ(w.line_top("Allow once"), line);
    // The press reaches Allow once: its answer goes, or the window says why it could not.
    auto allowed = [&] {
      for (const auto& c : h.take_commands())
        if (const auto* a = std::get_if<protocol::cmd::AnswerEvent>(&c))
          if (a->event_id == "ap-1" && a->outcome.value("value", "") == "allowed-once") return true;
      return false;
    };
    (void)h.take_commands();
    w.click(before->centre());
    EXPECT_TRUE(allowed() ||
                app.session_model.status_line == ui::ui_text(ui::UiLanguage::English, ui::text_key::NotSentHostNotConnectedApproval))
        << "the press during the blip missed Allow once";
    // The Host client could not send that answer: the card says so without growing, so that a
    // second press aimed where the first went still lands on Allow once.
    h.inject(protocol::ev::EventAnswered{"ap-1", "client-1", false, "host/disconnected",
                                         "AnswerEvent was not sent: the connection to the Host was lost; send it again"});
    tick();
    ASSERT_TRUE(w.line_top(std::string(ui::ui_text(ui::UiLanguage::English, ui::text_key::NotSentHostNotConnectedApproval))))
        << "the card does not say its answer was not sent";
    EXPECT_EQ(mark_bounds(w.measurements(), "allow:ap-1"), before) << "the refused answer's line moved the card's buttons";
    EXPECT_EQ(w.line_top("Allow once"), line);

    h.inject(testing::connected());
    h.inject(approval());
    tick();
    EXPECT_EQ(mark_bounds(w.measurements(), "allow:ap-1"), before) << "the banner's going moved the card";
    EXPECT_EQ(w.line_top("Allow once"), line);
    w.click(before->centre());
    EXPECT_TRUE(allowed()) << "the press after the blip answers the card";
  }
}

}  // namespace
}  // namespace veknative::app
