// The keys of the transcript's rows, by which a row built in an earlier frame (or shown before, in
// a column that keeps its rows) is used again: what a frame's rows share, and what each prompt,
// reply and tool card shows, their texts hashed once while the items stay.
#include <algorithm>
#include <functional>

#include "app/core/ui_prefs.hpp"
#include "app/transcript/kept.hpp"
#include "app/transcript/state.hpp"
#include "app/transcript/views.hpp"
#include "ui/helpers.hpp"
#include "ui/palette.hpp"

namespace veknative::app::transcript {

RowContext row_context(const TranscriptView& app) {
  RowContext c;
  const Items& items = transcript_items(app);
  c.reply_head = app.session_model.selected_session_id.has_value();
  TranscriptKept& kept = kept_figures(app.transcript, open_transcript(app));
  const auto* open = open_transcript(app);
  const auto at = items_mark(open);
  c.last_reply = last_reply_seq(app);
  // The texts' hashes stay while the items do; of items that only grew, those from the first that
  // may differ go.
  if (at) {
    if (kept.text_keys_at != at) {
      if (kept.text_keys_at && items_extend(*kept.text_keys_at, *open))
        kept.text_keys.resize(std::min(kept.text_keys.size(), first_changed_item(*kept.text_keys_at, *open)));
      else
        kept.text_keys.clear();
      kept.text_keys.resize(items.size(), 0);
      kept.text_keys_at = at;
    }
    c.items = &items;
    c.text_keys = &kept.text_keys;
  }
  std::uint64_t h = 0x84222325cbf29ce4ULL;
  auto add = [&h](std::uint64_t v) { h = row_key_mix(h, v); };
  const ui::Palette& p = ui::palette_for(app.appearance);
  add(ui::siphash13(std::string_view(reinterpret_cast<const char*>(&p), sizeof p)));
  add(std::uint64_t(app.ui_language) | std::uint64_t(app.appearance) << 8);
  if (const auto& s = app.text_selection) {
    add(s->id);
    add(std::hash<double>{}(s->start) ^ std::hash<double>{}(s->current) * 3);
  }
  c.frame_key = h;
  return c;
}

namespace {

// The low bits of a texts key: one marks a key worked out (a kept key of 0 is one not worked out
// yet), the other a reply whose text links a picture (read with the texts, so that a frame does
// not search every reply's text again).
constexpr std::uint64_t kKeyWorkedOut = 1, kKeyLinksPicture = 2;

// The hash of the texts a prompt, reply or tool row shows, with the bits above.
std::uint64_t texts_key(const Entry& item) {
  std::uint64_t h = 0x84222325cbf29ce4ULL;
  std::uint64_t links_picture = 0;
  auto add = [&h](std::string_view t) { h = row_key_mix(h, ui::siphash13(t)); };
  if (const auto* prompt = std::get_if<Entry::User>(&item.value)) {
    add(prompt->text);
  } else if (const auto* reply = std::get_if<Entry::Assistant>(&item.value)) {
    add(reply->text);
    add(reply->reasoning());
    if (reply->text.view().find("![") != std::string_view::npos) links_picture = kKeyLinksPicture;
  } else if (const auto* tool = item.tool()) {
    add(tool->call_id);
    add(tool->name);
    add(tool->arguments);
    add(!tool->output ? "-" : tool->output->is_error ? "!" : "+");
    if (tool->output) add(tool->output->text);
  }
  return (h & ~(kKeyWorkedOut | kKeyLinksPicture)) | kKeyWorkedOut | links_picture;
}

// The same, kept for an item of the open transcript.
std::uint64_t kept_texts_key(const RowContext& c, const Entry& item) {
  if (!c.items || !c.text_keys || c.items->empty()) return texts_key(item);
  const Entry* first = c.items->data();
  if (std::less<const Entry*>{}(&item, first) || !std::less<const Entry*>{}(&item, first + c.items->size()))
    return texts_key(item);
  const auto i = static_cast<std::size_t>(&item - first);
  if (i >= c.text_keys->size()) return texts_key(item);
  auto& key = (*c.text_keys)[i];
  if (key == 0) key = texts_key(item);
  return key;
}

}  // namespace

std::optional<std::uint64_t> message_item_key(const TranscriptView& app, const RowContext& c, const Entry& item) {
  std::uint64_t h = c.frame_key;
  auto add = [&h](std::uint64_t v) { h = row_key_mix(h, v); };
  if (const auto* prompt = std::get_if<Entry::User>(&item.value)) {
    // The hovered prompt shows its action row; pictures read the file panel.
    if (!prompt->images.empty() || (app.transcript.hovered_item && *app.transcript.hovered_item == prompt->seq))
      return std::nullopt;
    add(1);
    add(prompt->seq);
    add(kept_texts_key(c, item));
    add(app.transcript.expanded_items.count(prompt->seq));
    return h;
  }
  if (const auto* reply = std::get_if<Entry::Assistant>(&item.value)) {
    // Pictures (attached or in the text) load and animate; the last or exported reply carries
    // the action row with its clock.
    const std::uint64_t texts = kept_texts_key(c, item);
    if (!reply->images().empty() || (texts & kKeyLinksPicture) != 0) return std::nullopt;
    if ((c.last_reply && *c.last_reply == reply->seq) ||
        (app.transcript.item_notice && app.transcript.item_notice->item_key == std::to_string(reply->seq)))
      return std::nullopt;
    add(2);
    add(reply->seq);
    add(texts);
    add(std::uint64_t(reasoning_card_shown(app, *reply)) | std::uint64_t(app.prefs.font_size) << 8 |
        app.prefs.thinking_preview_lines << 24);
    if (c.reply_head) add(3);
    return h;
  }
  if (const auto* tool = item.tool()) {
    // The card reads its call, whether its steps are open and how much detail they show.
    add(3);
    add(tool->seq);
    add(kept_texts_key(c, item));
    add(app.transcript.expanded_tool_steps.count(tool->call_id));
    add(std::uint64_t(app.prefs.tool_step_detailed) | std::uint64_t(app.prefs.font_size) << 8);
    return h;
  }
  return std::nullopt;
}

}  // namespace veknative::app::transcript
