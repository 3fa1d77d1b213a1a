// What the transcript views read of the App, and the arithmetic of the virtual window: row and
// tool-step height estimates, the row layout, the visible range and the bottom bar's height.
#include <algorithm>
#include <cmath>

#include "app/core/ui_prefs.hpp"
#include "app/core/view_queries.hpp"
#include "app/transcript/state.hpp"
#include "app/transcript/views.hpp"
#include "app/core/window_messages.hpp"
#include "model/text_estimate.hpp"

namespace veknative::app::transcript {

namespace {
const Items kNoItems;
const std::vector<model::TraceRow> kNoRows;

bool is_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 character at `i` (invalid bytes count as one character each).
char32_t next_char(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + n > s.size()) n = 1;
  char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return v;
}
}  // namespace

const model::SessionTranscript* open_transcript(const TranscriptView& app) {
  const auto& m = app.session_model;
  if (!m.selected_session_id || !m.open_session) return nullptr;
  return &*m.open_session;
}
const Items& transcript_items(const TranscriptView& app) {
  const auto* t = open_transcript(app);
  return t ? t->items : kNoItems;
}
const std::vector<model::TraceRow>& trace_rows(const TranscriptView& app) {
  const auto* t = open_transcript(app);
  return t ? t->trace_rows : kNoRows;
}
std::string_view trace_row_kind(const TranscriptView& app, std::size_t i) {
  const auto* t = open_transcript(app);
  return t && i < t->events.size() ? std::string_view(t->events[i].kind) : std::string_view();
}
std::uint64_t trace_row_seq(const TranscriptView& app, std::size_t i) {
  const auto* t = open_transcript(app);
  return t ? model::trace_seq(*t, i) : 0;
}
double trace_row_time(const TranscriptView& app, std::size_t i) {
  const auto* t = open_transcript(app);
  return t ? model::trace_time(*t, i) : 0;
}
std::optional<double> trace_row_elapsed(const TranscriptView& app, std::size_t i) {
  const auto* t = open_transcript(app);
  return t ? model::trace_elapsed(*t, i) : std::nullopt;
}
std::string trace_row_text(const TranscriptView& app, std::size_t i) {
  const auto* t = open_transcript(app);
  return t && i < t->events.size() ? vek::wire::trace_text(t->events[i]) : std::string();
}
const vek::wire::StreamingAttempt* live_stream(const TranscriptView& app) {
  const auto* t = open_transcript(app);
  return t && t->active_attempt ? &*t->active_attempt : nullptr;
}
bool session_busy(const TranscriptView& app) {
  const auto* t = open_transcript(app);
  if (!t) return false;
  return (t->active_attempt && t->active_attempt->streaming) || t->turn_running;
}
std::optional<std::size_t> anchor_row(const TranscriptView& app) {
  // The scrubber sends the row index plus one: a hint of 0 means no anchor.
  if (app.transcript.view_scroll_hint == 0) return std::nullopt;
  return static_cast<std::size_t>(app.transcript.view_scroll_hint - 1);
}
std::optional<std::uint64_t> hovered_turn(const TranscriptView& app) {
  if (app.transcript.transcript_context_tag != 1) return std::nullopt;
  return app.transcript.transcript_context;
}
bool tool_step_detail(const TranscriptView& app) { return app.prefs.tool_step_detailed; }

bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size())
    if (!is_space(next_char(text, i))) return false;
  return true;
}

std::string trim(std::string_view text) {
  std::size_t i = 0, first = text.size(), last = 0;
  while (i < text.size()) {
    std::size_t at = i;
    if (!is_space(next_char(text, i))) {
      if (first == text.size()) first = at;
      last = i;
    }
  }
  return first == text.size() ? std::string() : std::string(text.substr(first, last - first));
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

tk::Msg to_msg(Message m) { return tk::Msg(std::move(m)); }

// ---- estimates ----

std::size_t estimated_lines(std::string_view text, std::size_t cap) {
  if (text.empty()) return 0;
  std::size_t lines = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    std::size_t chars = char_count(line);
    lines += std::max<std::size_t>(1, (chars + 87) / 88);
    if (lines >= cap) return cap;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

float estimate_row_height(const Entry& item, bool action_row, bool expanded) {
  float h = 0;
  item.visit([&](const auto& e) {
    using T = std::decay_t<decltype(e)>;
    if constexpr (std::is_same_v<T, Entry::User>) {
      // Only an unfolded long prompt needs its display text; the others count their own text.
      const bool long_text = model::prompt_folds(e.text);
      float lines = 3.f;
      if (!long_text)
        lines = static_cast<float>(estimated_lines(e.text));
      else if (expanded)
        lines = static_cast<float>(estimated_lines(model::collapse_long_text(e.text).first));
      h = 21 * lines + 18 + (long_text ? 20.f : 0.f) + 168.f * static_cast<float>(e.images.size());
      if (action_row) h += 25;
    } else if constexpr (std::is_same_v<T, Entry::Assistant>) {
      h = e.text.empty() ? 18.f : 21.f * static_cast<float>(estimated_lines(e.text)) + 18;
      if (!e.reasoning().empty()) h += 12 + 19.f * static_cast<float>(estimated_lines(e.reasoning()));
      h += 168.f * static_cast<float>(e.images().size());
      if (action_row) h += 25;
    } else if constexpr (std::is_same_v<T, Entry::Tool>) {
      h = e.arguments.empty() ? 34.f : 34 + 17.f * static_cast<float>(estimated_lines(e.arguments, 6));
      if (e.output && !e.output->text.empty()) h += 17.f * static_cast<float>(estimated_lines(e.output->text, 14));
    } else {
      h = e.text.empty() ? 26.f : 14 + 18.f * static_cast<float>(estimated_lines(e.text));
    }
  });
  return std::max(h, 26.f);
}

bool group_expanded(const TranscriptView& app, const model::ToolStepGroup& group) {
  auto it = app.transcript.tool_group_expanded.find(group.key);
  if (it != app.transcript.tool_group_expanded.end()) return it->second;
  return group.live || group.failed > 0;
}

float tool_steps_height(const model::ToolStepGroup& group, const Items& items, bool expanded,
                        const TranscriptView& app) {
  if (!expanded) return 30;
  const std::size_t n = group.items.size();
  if (n == 0) return 46;
  std::size_t from = group.live && n > 7 ? n - 7 : 0;
  float base = group.live && n >= 8 ? 58.f : 38.f;
  float sum = 0;
  std::size_t shown = 0;
  for (std::size_t k = from; k < n; ++k) {
    std::size_t r = group.items[k];
    if (r >= items.size()) continue;
    ++shown;
    const auto* tool = items[r].tool();
    if (!tool) {
      sum += 22;
      continue;
    }
    const bool failed = tool->output && tool->output->is_error;
    if (!group.live && tool->output && !app.transcript.expanded_tool_steps.empty() &&
        app.transcript.expanded_tool_steps.count(tool->call_id))
      sum += estimate_row_height(items[r], false, false);
    else
      sum += failed ? 36.f : 22.f;
  }
  if (shown == 0) return 46;
  return base + sum + 4.f * static_cast<float>(shown - 1) + 8;
}

std::optional<std::uint64_t> last_reply_seq(const TranscriptView& app) {
  if (!app.session_model.selected_session_id) return std::nullopt;
  const Items& items = transcript_items(app);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const auto* reply = std::get_if<Entry::Assistant>(&it->value);
    if (reply && !is_blank(reply->text)) return reply->seq;
  }
  return std::nullopt;
}

namespace {

// The estimates of the open session's rows, kept across frames by row: a row is estimated again
// only when its item or its two flags differ from the ones its estimate was made for, so a frame
// does not count the characters of the whole transcript again.
struct RowEstimates {
  std::optional<std::string> session;
  // A long session holds one for each of its items: the key is the estimate's key folded to 32
  // bits (never 0, the key of a row not estimated yet).
  struct Row {
    std::uint32_t key = 0;
    float height = 0;
  };
  std::vector<Row> rows;
};

RowEstimates& row_estimates(const TranscriptView& app) {
  RowEstimates& cache = app.transcript.view_cache.get<RowEstimates>();
  if (cache.session != app.session_model.selected_session_id) {
    cache.session = app.session_model.selected_session_id;
    cache.rows.clear();
  }
  return cache;
}

// What an item's estimate reads, told apart without reading whole texts: a short text is hashed
// whole, a long one by its length, its storage and its first and last bytes (the projection
// replaces an item's texts rather than rewriting them in place, so a changed text comes with new
// storage or a new length).
struct EstimateKey {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void add(std::uint64_t v) { h = (h ^ v) * 0x100000001b3ULL + (h >> 29); }
  void text(std::string_view t) {
    add(t.size());
    if (t.size() <= 64) {
      add(std::hash<std::string_view>{}(t));
      return;
    }
    add(reinterpret_cast<std::uintptr_t>(t.data()));
    add(std::hash<std::string_view>{}(t.substr(0, 16)));
    add(std::hash<std::string_view>{}(t.substr(t.size() - 16)));
  }
};

std::uint64_t estimate_key(const Entry& item, bool action_row, bool expanded) {
  EstimateKey k;
  k.add(item.value.index() << 2 | std::uint64_t(action_row) << 1 | std::uint64_t(expanded));
  item.visit([&k](const auto& e) {
    using T = std::decay_t<decltype(e)>;
    k.add(e.seq);
    if constexpr (std::is_same_v<T, Entry::User>) {
      k.text(e.text);
      k.add(e.images.size());
    } else if constexpr (std::is_same_v<T, Entry::Assistant>) {
      k.text(e.text);
      k.text(e.reasoning());
      k.add(e.images().size());
    } else if constexpr (std::is_same_v<T, Entry::Tool>) {
      k.text(e.arguments);
      k.add(e.output.has_value());
      if (e.output) k.text(e.output->text);
    } else {
      k.text(e.text);
    }
  });
  return k.h;
}

}  // namespace

namespace {

// The rows from `from` on, into `out` whose rows before `from` stand; `group_height(k)` is the
// height of group k, asked only for the groups anchored there. Returns the row given the action
// row as the last reply, if any.
template <class GroupHeight>
std::optional<std::size_t> collect_rows_from(RowLayout& out, std::size_t from, const Items& items,
                                             const model::TranscriptAnalysis& summary, GroupHeight&& group_height,
                                             const TranscriptView& app) {
  RowEstimates& kept = row_estimates(app);
  kept.rows.resize(items.size());
  from = std::min({from, items.size(), out.row_starts.size(), out.row_heights.size()});
  out.row_starts.resize(items.size());
  out.row_heights.resize(items.size());
  const auto last_reply = last_reply_seq(app);
  std::optional<std::uint64_t> exported;
  if (app.transcript.item_notice) {
    try {
      exported = std::stoull(app.transcript.item_notice->item_key);
    } catch (...) {
    }
  }
  std::optional<std::size_t> last_reply_row;
  float sum = from == 0 ? 0 : out.row_starts[from - 1] + out.row_heights[from - 1];
  for (std::size_t r = from; r < items.size(); ++r) {
    out.row_starts[r] = sum;
    float h = 0;
    if (const auto group = summary.anchor_at(r)) h = group_height(*group);
    const bool absorbed = r < summary.grouped.size() && summary.grouped[r];
    if (!absorbed) {
      const std::uint64_t seq = items[r].seq();
      const bool reply = std::holds_alternative<Entry::Assistant>(items[r].value);
      const bool is_last = reply && last_reply && *last_reply == seq;
      if (is_last) last_reply_row = r;
      const bool action_row = is_last || (reply && exported && *exported == seq);
      const bool expanded = app.transcript.expanded_items.count(seq) > 0;
      RowEstimates::Row& row = kept.rows[r];
      const std::uint64_t full = estimate_key(items[r], action_row, expanded);
      const std::uint32_t key = std::max<std::uint32_t>(static_cast<std::uint32_t>(full ^ (full >> 32)), 1);
      if (row.key != key) row = {key, estimate_row_height(items[r], action_row, expanded)};
      h += row.height;
    }
    out.row_heights[r] = std::max(h, 0.f);
    sum += out.row_heights[r];
  }
  out.total_height = sum;
  return last_reply_row;
}

}  // namespace

RowLayout transcript_rows_collect(const Items& items, const model::TranscriptAnalysis& summary,
                                  const std::vector<float>& group_heights, const TranscriptView& app) {
  RowLayout out;
  collect_rows_from(
      out, 0, items, summary, [&](std::size_t k) { return k < group_heights.size() ? group_heights[k] : 0.f; }, app);
  return out;
}

const model::TranscriptAnalysis& kept_analysis(const TranscriptView& app) {
  TranscriptKept& kept = kept_figures(app.transcript, open_transcript(app));
  const auto* session = open_transcript(app);
  const auto at = items_mark(session);
  const bool running = session_busy(app);
  if (at && kept.analysis_at && kept.analysis_at != at && items_extend(*kept.analysis_at, *session)) {
    // More items (or an earlier call's output): the segments from the first changed item on are
    // read again, the ones before stand.
    const std::size_t from =
        model::analysis_update(kept.analysis, session->items, first_changed_item(*kept.analysis_at, *session), running);
    kept.layout_stale_from = std::min(kept.layout_stale_from, from);
    kept.analysis_at = at;
    kept.analysis_running = running;
  } else if (!at || kept.analysis_at != at) {
    kept.analysis = model::analysis_summary(transcript_items(app), running);
    kept.analysis_at = at;
    kept.analysis_running = running;
    kept.layout_stale_from = 0;
  } else if (kept.analysis_running != running) {
    // The same items as the session starts or stops running: only the group of the last turn
    // (no prompt after its anchor) follows the running state.
    kept.analysis_running = running;
    if (!kept.analysis.groups.empty()) {
      const Items& items = transcript_items(app);
      model::ToolStepGroup& last = kept.analysis.groups.back();
      const bool last_turn = std::none_of(items.begin() + std::ptrdiff_t(last.anchor) + 1, items.end(),
                                          [](const Entry& e) { return std::holds_alternative<Entry::User>(e.value); });
      last.live = last_turn && running;
      kept.layout_stale_from = std::min(kept.layout_stale_from, last.anchor);
    }
  }
  return kept.analysis;
}

namespace {

// The view's flags that the row estimates and the tool groups' heights read, as one key.
std::uint64_t layout_flags(const TranscriptView& app) {
  const TranscriptSlice& t = app.transcript;
  EstimateKey k;
  k.text(app.session_model.selected_session_id.value_or(std::string()));
  k.add(t.expanded_items.size());
  for (std::uint64_t seq : t.expanded_items) k.add(seq);
  k.add(t.tool_group_expanded.size());
  for (const auto& [key, open] : t.tool_group_expanded) k.add(key << 1 | std::uint64_t(open));
  k.add(t.expanded_tool_steps.size());
  for (const auto& id : t.expanded_tool_steps) k.add(std::hash<std::string>{}(id));
  k.add(t.item_notice.has_value());
  if (t.item_notice) k.add(std::hash<std::string>{}(t.item_notice->item_key));
  return k.h;
}

}  // namespace

const RowLayout& kept_row_layout(const TranscriptView& app, const model::TranscriptAnalysis& summary) {
  TranscriptKept& kept = kept_figures(app.transcript, open_transcript(app));
  const auto* session = open_transcript(app);
  const auto at = items_mark(session);
  const std::uint64_t flags = layout_flags(app);
  const Items& items = transcript_items(app);
  // The analysis must be the kept one of these items for the kept layout to follow from it.
  const bool from_kept = at && &summary == &kept.analysis && kept.analysis_at == at;
  std::size_t from = 0;
  if (from_kept && kept.layout_at && kept.layout_flags == flags) {
    if (kept.layout_at == at) {
      // The same items: only a group the analysis changed (the last one, as the session starts or
      // stops running) is laid out again, with the rows after it.
      if (kept.layout_stale_from >= items.size()) return kept.layout;
      from = kept.layout_stale_from;
    } else if (items_extend(*kept.layout_at, *session)) {
      // More items: the rows before the first one that may differ stand (before the first changed
      // item, the first segment the analysis read again and the reply that had the action row).
      from = std::min(first_changed_item(*kept.layout_at, *session), kept.layout_stale_from);
      if (kept.layout_action_row) from = std::min(from, *kept.layout_action_row);
    }
  }
  auto group_height = [&](std::size_t k) {
    return tool_steps_height(summary.groups[k], items, group_expanded(app, summary.groups[k]), app);
  };
  if (from == 0) kept.layout = RowLayout{};
  // A last reply before `from` is the one that had the action row, which stands with its row.
  const auto before = kept.layout_action_row && *kept.layout_action_row < from ? kept.layout_action_row : std::nullopt;
  const auto found = collect_rows_from(kept.layout, from, items, summary, group_height, app);
  kept.layout_action_row = found ? found : before;
  kept.layout_at = from_kept ? at : std::nullopt;
  kept.layout_flags = flags;
  kept.layout_stale_from = SIZE_MAX;
  return kept.layout;
}

VisibleRange visible_range(const RowLayout& layout, float offset, float viewport) {
  const std::size_t n = layout.row_starts.size();
  if (n == 0) return {};
  const float total = layout.total_height;
  const float top = std::min(total, std::max(offset, 0.f));
  const float bottom = std::min(total, std::max(offset + std::max(viewport, 480.f), top));
  const auto& s = layout.row_starts;
  std::size_t at_or_above = static_cast<std::size_t>(std::upper_bound(s.begin(), s.end(), top) - s.begin());
  std::size_t h = at_or_above == 0 ? 0 : at_or_above - 1;
  std::size_t g = static_cast<std::size_t>(std::lower_bound(s.begin(), s.end(), bottom) - s.begin());
  std::size_t l = std::min(g, n) == h ? h + 1 : g;
  l = std::min(l, n);
  VisibleRange v;
  v.first = h < 6 ? 0 : h - 6;
  v.last = std::min(l + 6, n);
  return v;
}

float bottom_bar_height(const TranscriptView& app) {
  const auto& sel = app.session_model.selected_session_id;
  if (!sel) return 22;
  const std::size_t n = model::read_next_turn_inbox(app.session_model, *sel).size();
  if (n == 0) return 22;
  const QueuePanelFacts queue = queue_panel_facts(app.root);
  const bool dragging = queue.dragging;
  const bool editing = queue.editing;
  const bool all = queue.expanded || editing || dragging || n == 1;
  const std::size_t k = all ? n : 1;
  const float r = editing ? 84.f : 30.f;
  float list = k >= 4 ? 135.f : static_cast<float>(k) * r + static_cast<float>(k - 1) * 4 + 18;
  float h = list + (n != 1 ? 26.f : 0.f) + (dragging ? 12.f : 0.f) + 30;
  return h;
}

// ---- frame diagnostics ----

namespace {
constexpr std::string_view kRowPrefix = "transcript-row:";
}  // namespace

std::string row_id(std::size_t row, std::string_view part) {
  std::string id;
  id.reserve(kRowPrefix.size() + 20 + 1 + part.size());  // one allocation, a row's number at most 20 digits
  id += kRowPrefix;
  id += std::to_string(row);
  if (!part.empty()) {
    id += ':';
    id += part;
  }
  return id;
}

FrameRows frame_rows(const tk::LayoutMap& laid) {
  FrameRows out;
  bool any = false;
  for (const auto& [id, bounds] : laid.entries()) {
    const std::string_view name(id);
    if (auto mark = mark_name(name)) {
      out.marks.emplace(std::string(*mark), bounds);
      continue;
    }
    if (!name.starts_with(kRowPrefix)) continue;
    out.cells.push_back(bounds);
    std::size_t row = 0;
    for (char c : name.substr(kRowPrefix.size())) {
      if (c < '0' || c > '9') break;
      row = row * 10 + static_cast<std::size_t>(c - '0');
    }
    out.first = any ? std::min(out.first, row) : row;
    out.last = any ? std::max(out.last, row + 1) : row + 1;
    any = true;
  }
  return out;
}

}  // namespace veknative::app::transcript
