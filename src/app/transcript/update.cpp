// Handlers of the transcript's expandable rows, and the cache of the replies' parsed markdown.
#include "app/transcript/update.hpp"

#include <algorithm>
#include <set>

#include "app/core/diagram_fit.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/views.hpp"
#include "app/transcript/payloads.hpp"
#include "model/session_model.hpp"

namespace veknative::app::transcript {

namespace {

void toggle(std::set<std::string>& set, const std::string& id) {
  if (!set.erase(id)) set.insert(id);
}

}  // namespace

Task agent_expand_toggle(TranscriptSlice& t, Context&, Message& m) {
  toggle(t.expanded_agents, m.get<kind::AgentExpandToggle>());
  return Task::none();
}

Task tool_step_expand_toggle(TranscriptSlice& t, Context&, Message& m) {
  toggle(t.expanded_tool_steps, m.get<kind::ToolStepExpandToggle>());
  return Task::none();
}

Task tool_group_expand_set(TranscriptSlice& t, Context&, Message& m) {
  const auto& p = m.get<kind::ToolGroupExpandSet>();
  t.tool_group_expanded[p.group_index] = p.expanded;
  return Task::none();
}

Task transcript_item_hover(TranscriptSlice& t, Context&, Message& m) {
  t.hovered_transcript_item = m.get<kind::TranscriptItemHover>();
  return Task::none();
}

Task transcript_item_unhover(TranscriptSlice& t, Context&, Message&) {
  t.hovered_transcript_item.reset();
  return Task::none();
}

Task todos_toggle(TranscriptSlice& t, Context&, Message&) {
  t.todos_expanded = !t.todos_expanded;
  return Task::none();
}

Task reasoning_visibility_toggled(TranscriptSlice& t, Context&, Message& m) {
  const auto& toggle = m.get<kind::ReasoningVisibilityToggled>();
  if (!toggle.live) {
    t.reasoning_open[toggle.seq] = toggle.open;
    return Task::none();
  }
  auto& live = t.live_reasoning;
  if (!live || live->attempt != toggle.attempt)
    live = TranscriptSlice::LiveReasoning{toggle.attempt, std::nullopt, std::nullopt};
  live->open = toggle.open;
  return Task::none();
}

// The setting speaks for every reply: the replies' own choices give way to it.
Task reasoning_shown_set(TranscriptSlice& t, Context&, Message& m) {
  t.show_reasoning = m.get<kind::ReasoningShownSet>();
  t.reasoning_open.clear();
  t.streamed_reasoning.clear();
  if (t.live_reasoning) t.live_reasoning->open.reset();
  return Task::none();
}

bool live_reasoning_by_default(const TranscriptSlice& t, std::string_view tool_step_collapse) {
  return t.show_reasoning || tool_step_collapse != "never";
}

void follow_live_reasoning(TranscriptSlice& t, const model::SessionModel& session_model,
                           std::string_view tool_step_collapse) {
  const auto& open = session_model.open_session;
  const bool selected =
      open && session_model.selected_session_id && open->session_id == *session_model.selected_session_id;
  auto& live = t.live_reasoning;
  if (selected && open->active_attempt) {
    const std::string& id = open->active_attempt->attempt_id;
    if (!live || live->attempt != id) live = TranscriptSlice::LiveReasoning{id, std::nullopt, std::nullopt};
    // The entry last before the live reply: its finished reply comes after it.
    if (!live->after_seq && !open->items.empty()) live->after_seq = open->items.back().seq();
    return;
  }
  if (!live) return;
  // The attempt is over. When its reply came in its place, that reply keeps what the live one
  // showed: the toggle's choice, else the reasoning shown as the live reply shows it.
  const auto* reply = selected && !open->items.empty()
                          ? std::get_if<vek::wire::TranscriptEntry::Assistant>(&open->items.back().value)
                          : nullptr;
  if (reply && (!live->after_seq || reply->seq > *live->after_seq) && !is_blank(reply->reasoning())) {
    if (live->open)
      t.reasoning_open[reply->seq] = *live->open;
    else if (live_reasoning_by_default(t, tool_step_collapse))
      t.streamed_reasoning.insert(reply->seq);
  }
  live.reset();
}

namespace {

// The parsed replies go among the kept ones under the session they were read for, and the cache
// starts empty. Only the replies of sessions whose transcripts the model holds stay (the kept
// ones and the open one, taken back from them): a long session's go with its transcript.
void keep_markdown(TranscriptSlice& t, const model::SessionModel& m) {
  auto& kept = t.kept_markdown;
  const auto transcript_kept = [&](const std::string& session) {
    if (m.open_session && m.open_session->session_id == session) return true;
    return std::any_of(m.kept_sessions.begin(), m.kept_sessions.end(),
                       [&](const model::SessionTranscript& k) { return k.session_id == session; });
  };
  std::erase_if(kept, [&](const TranscriptSlice::KeptMarkdown& k) { return !transcript_kept(k.follow.session); });
  if (t.markdown_follow && !t.markdown_cache.empty() && transcript_kept(t.markdown_follow->session)) {
    const std::string& session = t.markdown_follow->session;
    std::erase_if(kept, [&](const TranscriptSlice::KeptMarkdown& k) { return k.follow.session == session; });
    kept.insert(kept.begin(),
                TranscriptSlice::KeptMarkdown{std::move(t.markdown_cache), std::move(*t.markdown_follow)});
    std::size_t count = 1, bytes = 0;
    for (; count < kept.size() && count < TranscriptSlice::kept_markdown_sessions; ++count) {
      auto& k = kept[count];
      if (!k.bytes) {
        std::size_t counted = 0;
        for (const auto& [seq, entry] : k.cache) counted += entry.length;
        k.bytes = counted;
      }
      bytes += *k.bytes;
      if (bytes > TranscriptSlice::kept_markdown_bytes) break;
    }
    kept.resize(std::min(count, kept.size()));
  }
  t.markdown_cache.clear();
  t.markdown_follow.reset();
}

std::optional<TranscriptSlice::KeptMarkdown> take_kept_out(TranscriptSlice& t, const std::string& session) {
  auto& kept = t.kept_markdown;
  auto it = std::find_if(kept.begin(), kept.end(),
                         [&](const TranscriptSlice::KeptMarkdown& k) { return k.follow.session == session; });
  if (it == kept.end()) return std::nullopt;
  std::optional<TranscriptSlice::KeptMarkdown> out(std::move(*it));
  kept.erase(it);
  return out;
}

void take_kept_markdown(TranscriptSlice& t, const std::string& session) {
  auto back = take_kept_out(t, session);
  if (!back) return;
  t.markdown_cache = std::move(back->cache);
  t.markdown_follow = std::move(back->follow);
}

}  // namespace

void refresh_markdown(TranscriptSlice& transcript, const model::SessionModel& session_model) {
  const auto& open = session_model.open_session;
  auto& cache = transcript.markdown_cache;
  auto& follow = transcript.markdown_follow;
  if (!session_model.selected_session_id || !open || open->session_id != *session_model.selected_session_id) {
    keep_markdown(transcript, session_model);
    transcript.markdown_pending = false;
    if (transcript.diagram_cache) transcript.diagram_cache->clear();
    return;
  }
  // Another session's replies go among the kept ones; this session's, when kept, come back (and
  // are checked below as after any change).
  // (This session's are taken out of the kept ones first: they no longer count among them, and
  // their bound is not reckoned over them.)
  if (follow && follow->session != open->session_id) {
    auto back = take_kept_out(transcript, open->session_id);
    keep_markdown(transcript, session_model);
    if (back) {
      cache = std::move(back->cache);
      follow = std::move(back->follow);
    }
  }
  if (!follow && cache.empty()) take_kept_markdown(transcript, open->session_id);
  // This runs on every revision of the session, each streamed frame among them, so its cost must
  // follow what was added, not the transcript's length. Items folded from the Host's events follow
  // those events, which never change once sent: a pushed event adds items at the end (or fills in a
  // call's output), an older page or a new snapshot folds them again. So while the events start
  // where they did and have only grown, the items read last time are as they were, and only the
  // items after them can bring a new reply. Otherwise (items put in front, another snapshot, a
  // cache cleared, items set without events) every reply is checked: its text's length and hash
  // against those it was parsed from.
  // A long session's replies are parsed a few at a time, one refresh a tick (the replies the window
  // draws it parses itself): the items read so far are followed as any others.
  const auto& items = open->items;
  const auto& events = open->events;
  std::size_t from = 0;
  bool whole = true;
  if (const auto& f = follow; !events.empty() && f && f->session == open->session_id && f->entries == cache.size() &&
                              f->first_seq == events.front().seq && f->first_time == events.front().time &&
                              events.size() >= f->events && items.size() >= f->items &&
                              (f->items == 0 || items[f->items - 1].seq() == f->last_item)) {
    from = f->items;
    whole = f->whole;
  }
  std::size_t reply_count = 0, parsed = 0, read = from, bytes = 0;
  const bool share = items.size() - from > TranscriptSlice::markdown_items_at_once;
  if (share && cache.empty()) {
    // The entries of all the replies to come, without the room a growing list leaves spare.
    cache.reserve(static_cast<std::size_t>(std::count_if(
        items.begin() + static_cast<std::ptrdiff_t>(from), items.end(),
        [](const auto& item) { return std::holds_alternative<vek::wire::TranscriptEntry::Assistant>(item.value); })));
  }
  const std::size_t most = share ? TranscriptSlice::markdown_parses_a_refresh : SIZE_MAX;
  const std::size_t most_bytes = share ? TranscriptSlice::markdown_bytes_a_refresh : SIZE_MAX;
  // Replies not parsed before: put in together once read (a page put in front brings many before
  // the last).
  std::vector<ParsedReplies::value_type> fresh;
  for (; read < items.size() && parsed < most && bytes < most_bytes; ++read) {
    const auto* reply = std::get_if<vek::wire::TranscriptEntry::Assistant>(&items[read].value);
    if (!reply) continue;
    ++reply_count;
    bytes += reply->text.size();
    auto it = cache.find(reply->seq);
    if (it != cache.end() && it->second.length == reply->text.size() && it->second.hash == reply_text_hash(reply->text))
      continue;
    if (it != cache.end())
      it->second = parse_reply_markdown(reply->text);
    else if (cache.empty() || std::prev(cache.end())->first < reply->seq)
      cache[reply->seq] = parse_reply_markdown(reply->text);
    else
      fresh.emplace_back(reply->seq, parse_reply_markdown(reply->text));
    ++transcript.derived_builds;
    ++parsed;
  }
  cache.add(std::move(fresh));
  transcript.markdown_pending = read < items.size();
  // After a whole pass every listed reply has its entry; entries of replies that are gone are
  // dropped. When the counts agree there are none (unless two replies share a seq, when the pass
  // below runs anyway).
  if (whole && !transcript.markdown_pending) {
    if (from != 0) {
      reply_count = 0;
      for (const auto& item : items)
        reply_count += std::holds_alternative<vek::wire::TranscriptEntry::Assistant>(item.value);
    }
    if (cache.size() != reply_count) {
      std::set<std::uint64_t> replies;
      for (const auto& item : items)
        if (const auto* reply = std::get_if<vek::wire::TranscriptEntry::Assistant>(&item.value))
          replies.insert(reply->seq);
      erase_if(cache, [&](const auto& kv) { return !replies.count(kv.first); });
    }
  }
  follow = TranscriptSlice::MarkdownFollow{open->session_id,
                                           events.size(),
                                           events.empty() ? 0 : events.front().seq,
                                           events.empty() ? 0 : events.front().time,
                                           read,
                                           read == 0 ? 0 : items[read - 1].seq(),
                                           cache.size(),
                                           whole && transcript.markdown_pending};
}

}  // namespace veknative::app::transcript
