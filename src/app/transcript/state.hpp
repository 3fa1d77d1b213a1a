// The transcript of the open session: scrolling and following, hovers, expanded items and tool
// steps, answers being written to questions, the parsed replies and the derived content of the
// streaming reply: the feature's record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/core/notice.hpp"
#include "app/kit/input.hpp"
#include "app/kit/view_cache.hpp"
#include "app/transcript/messages.hpp"
#include "toolkit/core.hpp"
#include "toolkit/text/markdown.hpp"
#include "base/rate_meter.hpp"

namespace veknative::app {

class DiagramRenderCache;  // diagram_fit.hpp

struct TranscriptSlice {
  float transcript_viewport_height = 760.0f;
  bool transcript_ready = false;
  std::uint64_t seen_model_revision = 0;  // the session model's revision the caches follow
  bool markdown_followed = false;         // a share of the replies was parsed since the last tick
  bool scroll_pending = false;
  bool transcript_jump_pending = false;
  float transcript_offset = 0.0f;
  bool transcript_follow = false;
  // Scrolled no further than this from the top (and not anchored at a row), the transcript shows
  // no jump button.
  static constexpr float kJumpHiddenWithin = 4.0f;
  bool show_reasoning = false;  // replies show their reasoning unless their own toggle says otherwise
  // Each reply's own reasoning toggle, by the reply's seq (message 360): whether it shows its
  // reasoning. The live reply's is held by its attempt id until the reply ends, when it becomes
  // the finished reply's; a live reply that ended with its reasoning shown, toggled or not, keeps
  // it shown while its turn is open (`streamed_reasoning`), so nothing above its text folds away.
  std::map<std::uint64_t, bool> reasoning_open;
  struct LiveReasoning {
    std::string attempt;
    std::optional<bool> open;                // the toggle's choice, none while not pressed
    std::optional<std::uint64_t> after_seq;  // the session's last entry when the attempt began
  };
  std::optional<LiveReasoning> live_reasoning;
  std::set<std::uint64_t> streamed_reasoning;
  std::optional<std::uint64_t> hovered_item;  // seq of the entry under the pointer (469, 471)
  // The scrubber's hover (message 410): tag 1 with a turn number while a turn mark is hovered, tag 0
  // when none is; the anchor is the pointer position at that moment.
  std::uint32_t transcript_context_tag = 0;
  std::uint64_t transcript_context = 0;
  std::optional<toolkit::Point> transcript_context_anchor;
  // derived view content, rebuilt only when its cache key changes
  std::optional<std::string> reply_text;  // the selected session's streaming reply
  // The live reply is drawn as markdown once a tick took its text in (its length then): the view
  // parses only the tail that changed (the reply's block cache), so nothing is parsed here.
  bool reply_markdown = false;
  std::size_t reply_markdown_len = 0;
  std::uint64_t derived_builds = 0;  // derived content brought up to its source (parses, the live reply)
  std::shared_ptr<DiagramRenderCache> diagram_cache;  // laid-out diagrams the views draw
  // The decode throughput of the live stream, for the usage strip's speed.
  base::RateMeter decode_rate_meter;
  // session switch resets
  std::optional<std::string> view_session;
  std::optional<std::string> caches_session;
  std::optional<ItemNotice> item_notice;
  std::uint64_t view_scroll_hint = 0;
  bool todos_expanded = false;
  std::set<std::string> expanded_tool_steps;
  std::map<std::uint64_t, bool> tool_group_expanded;
  std::uint64_t cache_generation = 0;  // raised when the session's render caches are cleared
  std::map<std::string, std::vector<std::vector<std::string>>> question_answers;
  std::map<std::pair<std::string, std::uint64_t>, std::string> question_custom_answers;
  std::map<std::string, std::uint64_t> question_index;
  std::set<std::uint64_t> expanded_items;
  std::set<std::string> expanded_agents;
  ParsedReplies markdown_cache;  // parsed replies of the open session, by seq
  // How far `markdown_cache` follows the open session: the session, its events then (how many, and
  // the first one's seq and time), how many items were read, the seq of the last of them, and the
  // cache's entry count; and whether a pass over every reply is under way (its entries of replies
  // that are gone go at its end). None: the next refresh checks every reply.
  struct MarkdownFollow {
    std::string session;
    std::size_t events = 0;
    double first_seq = 0, first_time = 0;
    std::size_t items = 0;
    std::uint64_t last_item = 0;
    std::size_t entries = 0;
    bool whole = false;
  };
  std::optional<MarkdownFollow> markdown_follow;
  // A refresh with more than `markdown_items_at_once` items left to read parses at most
  // `markdown_parses_a_refresh` replies and reads at most about `markdown_bytes_a_refresh` of
  // their text (each is hashed): a long session's replies are parsed over the ticks that
  // follow its opening (while this is set), so the window answers input meanwhile. (A session of
  // the size kept has its replies parsed at once, in some tens of milliseconds.)
  bool markdown_pending = false;
  static constexpr std::size_t markdown_items_at_once = 8'000;
  static constexpr std::size_t markdown_parses_a_refresh = 400;
  static constexpr std::size_t markdown_bytes_a_refresh = 2u << 20;
  // The parsed replies of the few sessions open before (the one left last first, at most
  // `kept_markdown_sessions` of them and `kept_markdown_bytes` of reply text in all beyond that
  // one), taken back when such a session opens again.
  struct KeptMarkdown {
    ParsedReplies cache;
    MarkdownFollow follow;
    // The reply text `cache` holds, once counted (a kept cache does not change).
    std::optional<std::size_t> bytes;
  };
  std::vector<KeptMarkdown> kept_markdown;
  static constexpr std::size_t kept_markdown_sessions = 4;
  static constexpr std::size_t kept_markdown_bytes = 32u << 20;
  std::optional<std::uint64_t> hovered_transcript_item;
  // What the transcript's views keep across frames: the rows' estimates, the tool cards' facts,
  // the replies' elements and the markdown context they point at.
  ViewCache view_cache;
};

}  // namespace veknative::app
