// The finished entries of the transcript (notice pill, agent reply, user prompt bubble) with their
// action rows, the reply that is still streaming, and the small body helpers they share
// (attachment card, thumbnail line, reasoning card, icon button with tooltip).
#include <algorithm>
#include <vector>
#include <limits>
#include <list>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "app/cast/messages.hpp"
#include "base/export_files.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/core/view_queries.hpp"
#include "app/kit/decoded_picture.hpp"
#include "app/kit/view_parts.hpp"
#include "app/transcript/markdown_pictures.hpp"
#include "app/transcript/state.hpp"
#include "app/core/diagram_fit.hpp"
#include "app/export/messages.hpp"
#include "app/export/payloads.hpp"
#include "app/files/messages.hpp"
#include "app/pictures/messages.hpp"
#include "app/pictures/payloads.hpp"
#include "app/transcript/messages.hpp"
#include "app/transcript/update.hpp"
#include "app/transcript/views.hpp"
#include "app/transcript/payloads.hpp"
#include "app/core/window_messages.hpp"
#include "model/text_estimate.hpp"
#include "model/tool_text.hpp"
#include "toolkit/render/kept_pool.hpp"
#include "toolkit/runtime/runtime.hpp"
#include "ui/icons.hpp"
#include "ui/markdown.hpp"
#include "ui/messages.hpp"
#include "ui/helpers.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/transcript.hpp"
#include "ui/texts.hpp"
#include "vek/wire/collab_tag.hpp"
#include "vek/wire/projection.hpp"

namespace veknative::app::transcript {

namespace {

using tk::Align;
using tk::Length;
using ui::IconKind;
using ui::UiTextKey;
namespace text_key = ui::text_key;

std::string_view item_text(ui::UiLanguage language, UiTextKey key) { return ui::ui_text(language, key); }

tk::Element item_label(std::string text, float size, tk::Color color) {
  return tk::text(std::move(text)).size(size).line_height(1.3f).color(color);
}

tk::BoxStyle solid(tk::Color c, float radius) {
  tk::BoxStyle s;
  s.background = c;
  s.border = tk::Border::rounded(radius);
  return s;
}

// A hover-background button: nothing at rest, the hover colour while hovered (not pressed).
tk::ButtonStyle hover_style(tk::Color hover, tk::Color text_color, tk::ButtonStatus s, float radius = 6) {
  tk::ButtonStyle st;
  if (s == tk::ButtonStatus::Hovered) st.background = hover;
  st.text_color = text_color;
  st.border = tk::Border::rounded(radius);
  return st;
}

// ---- markdown ----

ui::MarkdownSettings reply_settings(const TranscriptView& app) {
  const float s = static_cast<float>(app.prefs.font_size);
  ui::MarkdownSettings m;
  m.text_size = s;
  m.heading_sizes = {s + 7, s + 3, s + 1.5f, s, s, s};
  m.code_size = s - 2;
  m.spacing = 8;
  return m;
}

// The element caches of the replies of the open session and of the few sessions open before it
// (the one shown last first): a session shown again draws its replies from what they built then.
// A reply's cache lives as long as the elements built with it: when the window lets go of a row
// far out of view (or of a session's rows it no longer keeps), its blocks go too. Those of the
// replies built last stay besides (about a screen of them): a session left and shown again draws
// the replies it showed without reading their text again, even once its rows went.
struct ReplyCaches {
  std::string session;
  // The entries and the caches' counts outlive the caches: kept apart from the rows' memory.
  std::map<std::uint64_t, std::weak_ptr<ui::MarkdownBlockCache>, std::less<>,
           tk::KeptPoolAllocator<std::pair<const std::uint64_t, std::weak_ptr<ui::MarkdownBlockCache>>>>
      by_seq;
  std::unique_ptr<ui::MarkdownBlockCache> live;
  std::vector<std::shared_ptr<ui::MarkdownBlockCache>> recent;  // the latest built first
};
constexpr std::size_t kReplyCacheSessions = 4;
constexpr std::size_t kRecentReplies = 8;
// A reply was just built with `cache`: it goes first among the session's latest.
void hold_recent(ReplyCaches& caches, const std::shared_ptr<ui::MarkdownBlockCache>& cache) {
  auto& recent = caches.recent;
  if (!recent.empty() && recent.front() == cache) return;
  if (auto it = std::find(recent.begin(), recent.end(), cache); it != recent.end()) recent.erase(it);
  recent.insert(recent.begin(), cache);
  if (recent.size() > kRecentReplies) recent.pop_back();
}
ReplyCaches& reply_caches(const TranscriptView& app) {
  auto& sessions = app.transcript.view_cache.get<std::list<ReplyCaches>>();
  const std::string_view id = app.session_model.selected_session_id
                                  ? std::string_view(*app.session_model.selected_session_id)
                                  : std::string_view();
  auto it = std::find_if(sessions.begin(), sessions.end(), [&](const ReplyCaches& c) { return c.session == id; });
  if (it == sessions.end()) {
    sessions.emplace_front().session = std::string(id);
    if (sessions.size() > kReplyCacheSessions) sessions.pop_back();
  } else if (it != sessions.begin()) {
    sessions.splice(sessions.begin(), sessions, it);
  }
  auto& caches = sessions.front();
  if (caches.by_seq.size() > 400) {
    caches.by_seq.clear();
    caches.live.reset();
    caches.recent.clear();
  }
  return caches;
}

ui::MarkdownContext markdown_context(const TranscriptView& app) {
  ui::MarkdownContext c;
  add_selection(app, c);
  if (const auto* t = open_transcript(app)) c.session_folder = t->cwd;
  add_linked_pictures(app.root, c);
  // A picture the files pane shows is named in the reply, not drawn twice; the entry opens it.
  if (auto shown = pane_picture_shown(app.root)) {
    if (auto image = decoded_picture(picture_cache(app.root), *shown->picture))
      c.panel_preview = ui::MarkdownContext::PanelPreview{true, shown->path, shown->source_path, *image};
    c.panel_thumbnail = [language = app.ui_language, p = ui::palette_for(app.appearance)](std::string caption) {
      return image_thumbnail(language, p, std::move(caption));
    };
  }
  if (auto cache = app.transcript.diagram_cache) {
    c.render_diagram = [cache](std::string_view source, float width, float scale) {
      return cache->render(source, width, scale);
    };
  }
  return c;
}

// The markdown view of a reply; its selection and link messages become the App's messages. A
// reply's text is `shared` too: its code blocks share it with the record instead of a copy.
tk::Element markdown_body(const TranscriptView& app, std::string_view text, std::uint64_t seed, bool images,
                          ui::MarkdownBlockCache* cache, std::shared_ptr<ui::MarkdownBlockCache> owned = nullptr,
                          const vek::wire::SharedText& shared = {}, std::uint64_t growing = 0) {
  // The reply's elements point at the context: it is kept with the record, not the frame.
  ui::MarkdownContext& context = app.transcript.view_cache.get<ui::MarkdownContext>();
  context = markdown_context(app);
  ui::MarkdownViewer viewer;
  viewer.palette = ui::palette_for(app.appearance);
  viewer.key = seed;
  viewer.app = &context;
  viewer.language = app.ui_language;
  viewer.local_images = images;
  viewer.shared_source = shared;
  viewer.growing = growing;
  tk::Element e = ui::markdown_view(text, reply_settings(app), viewer, cache);
  return e.map([owned = std::move(owned)](tk::Msg m) -> tk::Msg {
    if (auto* o = m.get<ui::OpenPictureMsg>())
      return tk::Msg(msg::PictureShowLinked(LinkedPicture{o->path, o->caption}));
    return root::markdown_message(std::move(m));  // links, selections and the code blocks' buttons
  });
}

// ---- attachments ----

bool in_panel(const TranscriptView& app, const vek::wire::ImagePart& a) {
  return tree_preview_shows(app.root, a.attachment_id);
}

tk::Element attachment(const TranscriptView& app, const vek::wire::ImagePart& a) {
  if (in_panel(app, a))
    return image_thumbnail(app.ui_language, ui::palette_for(app.appearance), a.name.value_or(a.attachment_id));
  return attachment_card(app, a);
}

// ---- action rows ----

// The height of a reply's header row, live or finished: the sparkle's box (13 px and 2 px around).
constexpr float kReplyHeadHeight = 17;
// The height of the newest reply's action row (its 22 px buttons), which the live reply keeps free
// below its text so that the text stays on its row when the reply ends.
constexpr float kReplyActionsHeight = 22;
// The width of a reply's column in the transcript (its 884 px column less the paged padding).
constexpr float kReasoningCardWidth = 836;

// A reply of the turn on screen: no prompt follows it. A reply that streamed here with its
// reasoning shown keeps it shown while its turn is open, so nothing above its text folds away.
bool reply_in_open_turn(const TranscriptView& app, std::uint64_t seq) {
  const Items& items = transcript_items(app);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->seq() == seq) return std::holds_alternative<Entry::Assistant>(it->value);
    if (std::holds_alternative<Entry::User>(it->value)) return false;
  }
  return false;
}

// The live reply has text: it is the newest reply, and the action row waits for it.
bool live_reply_has_text(const TranscriptView& app) {
  const auto* stream = app.session_model.selected_session_id ? live_stream(app) : nullptr;
  return stream && !is_blank(stream->text) && streaming_item_shown(app);
}

tk::Element reply_action_row(const TranscriptView& app, const Entry::Assistant& reply) {
  const ui::UiLanguage language = app.ui_language;
  const ui::Palette& p = ui::palette_for(app.appearance);
  const bool enabled = !is_blank(reply.text);
  auto m = [&](Message msg) { return enabled ? std::optional<Message>(std::move(msg)) : std::nullopt; };
  tk::Flex row =
      tk::row().width(Length::fill()).height(Length::fixed(kReplyActionsHeight)).spacing(1).align_items(Align::Centre);
  row.push(item_action_button(p, IconKind::Copy, std::string(item_text(language, text_key::CopyReplyText)),
                              m(msg::MessageCopy(reply.text))));
  row.push(item_action_button(p, IconKind::File, std::string(item_text(language, text_key::ExportReplyAsMarkdown)),
                              m(msg::ReplyExportMarkdown(reply.seq))));
  row.push(item_action_button(p, IconKind::Image, std::string(item_text(language, text_key::ExportReplyAsPNG)),
                              m(msg::ReplyExportPng(reply.seq))));
  row.push(item_action_button(p, IconKind::Code, std::string(item_text(language, text_key::ExportReplyAsStandalone)),
                              m(msg::ReplyExportHtml(reply.seq))));
  row.push(item_action_button(p, IconKind::Monitor, std::string(item_text(language, text_key::CastWholeConversation)),
                              m(msg::ConversationCast())));

  // The outcome of this reply's last export.
  if (app.transcript.item_notice && app.transcript.item_notice->item_key == std::to_string(reply.seq)) {
    const auto& n = *app.transcript.item_notice;
    const bool ok = n.detail.has_value();
    const tk::Color c = ok ? p.green : p.red;
    row.push(tk::space(Length::fixed(6), Length::shrink()));
    tk::Element status = tk::row({ui::icon(ok ? IconKind::Check : IconKind::Info, 12, c),
                                  item_label(model::truncate_chars(n.text.render(language), 92), 10.5f, c)})
                             .spacing(5)
                             .align_items(Align::Centre);
    if (n.detail) {
      const ui::Palette pal = p;
      tk::Element b = tk::button(status)
                          .padding(tk::Padding(1, 4))
                          .on_press(to_msg(msg::ExportedFileReveal({*n.detail, 0})))
                          .style([pal, c](const tk::Theme&, tk::ButtonStatus s) {
                            tk::ButtonStyle st;
                            if (s == tk::ButtonStatus::Hovered) st.background = pal.hover.with_alpha(0.9f);
                            st.text_color = c;
                            st.border = tk::Border::rounded(5);
                            return st;
                          });
      tk::Element tip =
          tk::container(item_label(base::tilde_path(*n.detail), 10, p.muted)).padding(5).style(solid(p.hover, 6));
      status = tk::tooltip(b, tip, tk::TooltipPosition::Top).gap(6).padding(0);
    }
    row.push(status);
  }

  // The reply's time.
  if (const auto* t = open_transcript(app)) {
    if (const auto time = model::transcript_seq_time(*t, reply.seq)) {
      const double now = static_cast<double>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count());
      auto [short_label, full] = reply_time_labels(now, *time);
      row.push(tk::horizontal_space());
      row.push(
          tk::tooltip(item_label(short_label, 10.5f, p.faint), item_label(full, 10, p.muted), tk::TooltipPosition::Top)
              .gap(6)
              .padding(0));
    }
  }
  return row;
}

tk::Element prompt_action_row(const TranscriptView& app, const Entry::User& prompt) {
  const ui::UiLanguage language = app.ui_language;
  const ui::Palette& p = ui::palette_for(app.appearance);
  const bool enabled = !fork_pending(app.root);
  auto m = [&](Message msg) { return enabled ? std::optional<Message>(std::move(msg)) : std::nullopt; };
  tk::Flex row = tk::row().spacing(1).align_items(Align::Centre);
  if (!is_blank(prompt.text))
    row.push(item_action_button(p, IconKind::Copy, std::string(item_text(language, text_key::CopyMessageText)),
                                m(msg::MessageCopy(prompt.text))));
  row.push(item_action_button(p, IconKind::Undo, std::string(item_text(language, text_key::RewindBeforeMessageIn)),
                              m(msg::RewindBeforeMessage(prompt.seq))));
  row.push(item_action_button(p, IconKind::Pencil, std::string(item_text(language, text_key::RewindAndEditMessage)),
                              m(msg::RewindAndEditMessage(prompt.seq))));
  return row;
}

// ---- the kinds ----

// The notice in the interface language: the session history writes a turn that did not complete
// as "turn ended: <reason kind>[ — <Host message>]"; the reason kind is the Host's id and the
// message the Host's own text, so only the words in front are ours to translate.
// The height of a prompt's action row, which holds its place while the pointer is elsewhere: one
// row of icon buttons, measured once and kept with the record.
float prompt_action_row_height(const TranscriptView& app, const Entry::User& prompt) {
  struct RowHeight {
    float height = -1;
  };
  RowHeight& kept = app.transcript.view_cache.get<RowHeight>();
  if (kept.height < 0) kept.height = tk::measure(prompt_action_row(app, prompt), tk::Limits{{0, 0}, {620, 200}}).height;
  return kept.height;
}

std::string notice_text(ui::UiLanguage language, const std::string& text) {
  constexpr std::string_view kTurnEnded = "turn ended: ";
  if (language != ui::UiLanguage::Chinese || !text.starts_with(kTurnEnded)) return text;
  return ui::ui_text_fill(language, text_key::TurnEndedReason, {{"reason", text.substr(kTurnEnded.size())}});
}

tk::Element notice_item(const TranscriptView& app, const Entry::Notice& n) {
  const ui::Palette& p = ui::palette_for(app.appearance);
  tk::Element pill =
      tk::container(item_label(model::truncate_chars(notice_text(app.ui_language, n.text), 400), 10.5f, p.faint))
          .padding(tk::Padding(3, 10))
          .style(solid(p.sunken, ui::kPillRadius));
  return tk::row({tk::horizontal_space(), pill, tk::horizontal_space()}).width(Length::fill());
}

tk::Element reply_item(const TranscriptView& app, const Entry::Assistant& reply) {
  const ui::UiLanguage language = app.ui_language;
  const ui::Palette& p = ui::palette_for(app.appearance);
  const bool reasoning = reasoning_card_shown(app, reply);
  // A reply of reasoning alone shows nothing while replies hide their reasoning, unless its own
  // toggle was pressed: then it keeps its header, so the reasoning closed there can be opened again.
  const bool toggled = !is_blank(reply.reasoning()) && app.transcript.reasoning_open.count(reply.seq) > 0;
  if (is_blank(reply.text) && !reasoning && !toggled && reply.images().empty())
    return tk::space(Length::shrink(), Length::fixed(0));

  tk::Flex content = tk::column().width(Length::fill()).spacing(10);
  // Every reply carries the agent's name, in a short transcript too: a reply that streamed under
  // the live header keeps its text where it was when it ends, and an earlier reply keeps its header
  // when a later one comes (after an answered question, say).
  if (app.session_model.selected_session_id) {
    tk::Flex head =
        tk::row({tk::container(ui::icon(IconKind::Sparkle, 13, p.accent)).padding(2),
                 tk::text("Lattice Agent").size(11.5f).line_height(1.3f).color(p.muted), tk::horizontal_space()})
            .width(Length::fill())
            .height(Length::fixed(kReplyHeadHeight))
            .spacing(7)
            .align_items(Align::Centre);
    // The reply's own toggle: it says what this reply shows and opens or closes only this one.
    if (!is_blank(reply.reasoning())) {
      const ui::Palette pal = p;
      tk::Element t = tk::row({ui::icon(reasoning ? IconKind::ChevronDown : IconKind::ChevronRight, 11, p.faint),
                               item_label(std::string(item_text(language, text_key::Reasoning)), 10, p.faint)})
                          .spacing(4)
                          .align_items(Align::Centre);
      head.push(
          tk::button(t)
              .padding(2)
              .on_press(to_msg(msg::ReasoningVisibilityToggled({reply.seq, false, {}, !reasoning})))
              .style([pal](const tk::Theme&, tk::ButtonStatus s) { return hover_style(pal.hover, pal.muted, s); }));
    }
    content.push(head);
  }
  if (reasoning)
    content.push(
        reasoning_card(app.prefs.thinking_preview_lines, app.appearance == 1, reply.reasoning(), p.background_deep));
  if (!reply.text.empty()) {
    auto& caches = reply_caches(app);
    std::weak_ptr<ui::MarkdownBlockCache>& slot = caches.by_seq[reply.seq];
    std::shared_ptr<ui::MarkdownBlockCache> cache = slot.lock();
    if (!cache) {
      cache = std::allocate_shared<ui::MarkdownBlockCache>(tk::KeptPoolAllocator<ui::MarkdownBlockCache>());
      slot = cache;
    }
    hold_recent(caches, cache);
    ui::MarkdownBlockCache* blocks = cache.get();
    content.push(markdown_body(app, reply.text, reply.seq, true, blocks, std::move(cache), reply.text));
  } else if (is_blank(reply.reasoning())) {
    // A reply of reasoning alone ends with its card or its toggle; no line stands for a text it
    // does not have.
    content.push(item_label("…", 13, p.muted));
  }
  for (const auto& a : reply.images()) content.push(attachment(app, a));

  tk::Flex outer = tk::column({tk::container(content).width(Length::fill()).padding(tk::Padding(2, 0))})
                       .width(Length::fill())
                       .spacing(3);
  const auto last = last_reply_seq(app);
  const bool exported = app.transcript.item_notice && app.transcript.item_notice->item_key == std::to_string(reply.seq);
  if ((last && *last == reply.seq && !live_reply_has_text(app)) || exported) outer.push(reply_action_row(app, reply));
  return tk::mouse_area(outer)
      .on_enter(to_msg(msg::TranscriptItemHovered(reply.seq)))
      .on_exit(to_msg(msg::TranscriptItemUnhovered(reply.seq)));
}

}  // namespace

tk::Element view_markdown_text(const TranscriptView& app, std::string_view text, std::uint64_t seed) {
  return markdown_body(app, text, seed, false, nullptr);
}

// The guest who sent a prompt, from the collaboration tag that the Host echoes as the rpc id of
// the prompt's source; none for the user's own prompts.
std::optional<std::string> prompt_source(const TranscriptView& app, std::uint64_t seq) {
  const auto* t = open_transcript(app);
  if (!t || !app.session_model.selected_session_id) return std::nullopt;
  const auto& events = t->events;
  auto it = std::lower_bound(
      events.begin(), events.end(), seq,
      [](const vek::wire::SessionWireEvent& e, std::uint64_t s) { return vek::wire::saturating_u64(e.seq) < s; });
  for (; it != events.end() && vek::wire::saturating_u64(it->seq) == seq; ++it) {
    if (it->kind != "user/message") continue;
    const vek::wire::FlatValue* source = it->data->find("source");
    const auto rpc = source ? source->string_member("rpcId") : std::nullopt;
    if (!rpc) continue;
    if (auto part = vek::wire::parse_collab_tag(*rpc)) return vek::wire::unescape_collab_tag_part(*part);
  }
  return std::nullopt;
}

namespace {

tk::Element prompt_item(const TranscriptView& app, const Entry::User& prompt) {
  const ui::UiLanguage language = app.ui_language;
  const ui::Palette& p = ui::palette_for(app.appearance);
  auto [shown, long_text] = model::collapse_long_text(prompt.text);
  const bool expanded = app.transcript.expanded_items.count(prompt.seq) > 0;

  std::string name(item_text(language, text_key::You));
  if (auto guest = prompt_source(app, prompt.seq))
    name = *guest + " · " + std::string(item_text(language, text_key::Guest));
  tk::Flex col = tk::column({item_label(std::move(name), 10.5f, p.accent)}).width(Length::fill()).spacing(8);
  if (!long_text) {
    const std::uint64_t id = ui::content_hash(prompt.seq, 0, "prompt", shown);
    std::vector<tk::Span> spans{tk::Span(shown).with_color(p.text)};
    col.push(ui::SelectableText(id, shown, std::move(spans))
                 .size(14)
                 .line_height(1.5f)
                 .width(Length::fill())
                 .highlight_color(p.blue.with_alpha(ui::kReadingSelectionAlpha))
                 .selection(selection_for(app, id))
                 .on_select(selection_message));
  } else if (expanded) {
    col.push(tk::text(shown).size(14).line_height(1.5f).color(p.text).width(Length::fill()));
  } else {
    tk::Element body = tk::container(tk::text(shown).size(14).line_height(1.5f).color(p.text).width(Length::fill()))
                           .width(Length::fill())
                           .height(Length::fixed(63))
                           .clip();
    tk::Gradient g;
    g.angle = static_cast<float>(M_PI);
    g.add_stop(0, p.sunken.with_alpha(0)).add_stop(1, p.sunken);
    tk::BoxStyle fade;
    fade.background = g;
    tk::Element band = tk::container(tk::container(tk::space(Length::fill(), Length::fixed(28))).style(fade))
                           .width(Length::fill())
                           .height(Length::fill())
                           .align_y(Align::End);
    tk::Element folded = tk::container(tk::stack({body, band}).width(Length::fill()).height(Length::fixed(63)))
                             .width(Length::fill())
                             .height(Length::fixed(63))
                             .clip();
    col.push(tk::mouse_area(folded).on_press(to_msg(msg::TranscriptItemExpandToggled(prompt.seq))));
  }
  if (long_text) {
    const ui::Palette pal = p;
    col.push(tk::button(item_label(std::string(item_text(language, expanded ? text_key::Collapse : text_key::Expand)),
                                   10.5f, p.accent))
                 .padding(0)
                 .on_press(to_msg(msg::TranscriptItemExpandToggled(prompt.seq)))
                 .style([pal](const tk::Theme&, tk::ButtonStatus s) { return hover_style(pal.hover, pal.muted, s); }));
  }
  for (const auto& a : prompt.images) col.push(attachment(app, a));

  tk::BoxStyle bubble_style;
  bubble_style.background = p.sunken;
  bubble_style.border = tk::Border::rounded(ui::kCardRadius).with(p.border, 1);
  tk::Element bubble =
      tk::container(col).width(Length::fill()).max_width(620).padding(tk::Padding(9, 14, 10, 14)).style(bubble_style);
  tk::Flex place = tk::column({bubble}).width(Length::fill()).spacing(3).align_items(Align::End);
  // The action row's place is kept while the pointer is elsewhere, so hovering moves nothing.
  if (app.transcript.hovered_item && *app.transcript.hovered_item == prompt.seq) {
    place.push(prompt_action_row(app, prompt));
  } else {
    place.push(tk::space(Length::shrink(), Length::fixed(prompt_action_row_height(app, prompt))));
  }
  tk::Element area = tk::mouse_area(tk::container(place).width(Length::fill()).align_x(Align::End))
                         .on_enter(to_msg(msg::TranscriptItemHovered(prompt.seq)))
                         .on_exit(to_msg(msg::TranscriptItemUnhovered(prompt.seq)));
  return tk::row({tk::container(tk::space(Length::fill(), Length::shrink())).width(Length::fill()),
                  tk::container(area).width(Length::fill())})
      .width(Length::fill());
}

}  // namespace

namespace {
tk::Element message_item(const TranscriptView& app, const Entry& item) {
  return item.visit([&](const auto& e) -> tk::Element {
    using T = std::decay_t<decltype(e)>;
    if constexpr (std::is_same_v<T, Entry::User>)
      return prompt_item(app, e);
    else if constexpr (std::is_same_v<T, Entry::Assistant>)
      return reply_item(app, e);
    else if constexpr (std::is_same_v<T, Entry::Tool>)
      return view_tool_card(app, e.name, e.arguments, e.output, e.call_id);
    else
      return notice_item(app, e);
  });
}
}  // namespace

tk::Element view_message_item(const TranscriptView& app, const Entry& item) { return message_item(app, item); }

// Whether a reply shows its reasoning card: as its own toggle says once pressed (or the live
// reply's, which it was); else when replies show their reasoning, and for a reply that streamed
// here with it shown while its turn is open.
bool reasoning_card_shown(const TranscriptView& app, const Entry::Assistant& reply) {
  if (is_blank(reply.reasoning())) return false;
  const auto& t = app.transcript;
  if (auto it = t.reasoning_open.find(reply.seq); it != t.reasoning_open.end()) return it->second;
  if (t.show_reasoning) return true;
  return t.streamed_reasoning.count(reply.seq) > 0 && reply_in_open_turn(app, reply.seq);
}

bool live_reasoning_shown(const TranscriptView& app, const vek::wire::StreamingAttempt& stream) {
  const auto& live = app.transcript.live_reasoning;
  if (live && live->open && live->attempt == stream.attempt_id) return *live->open;
  return live_reasoning_by_default(app.transcript, app.prefs.tool_step_collapse);
}

tk::Element view_message_item_kept(const TranscriptView& app, const RowContext& c, const Entry& item) {
  // `item` lives in the App's transcript, which stays put until the next view is built: the row
  // builds from here when the tree is matched, and again when it comes into view after the window
  // let it go at rest.
  return tk::lazy(message_item_key(app, c, item), [app, &item] { return message_item(app, item); });
}

tk::Element view_streaming_item(const TranscriptView& app) {
  const ui::UiLanguage language = app.ui_language;
  const ui::Palette& p = ui::palette_for(app.appearance);
  const auto* stream = app.session_model.selected_session_id ? live_stream(app) : nullptr;
  const bool reasoning = stream && !is_blank(stream->reasoning);
  const bool card = reasoning && live_reasoning_shown(app, *stream);

  tk::Flex head = tk::row({tk::container(tk::space(Length::fixed(6), Length::fixed(6))).style(solid(p.teal, 3)),
                           item_label(std::string(item_text(language, text_key::AssistantStreaming)), 10.5f, p.faint),
                           tk::horizontal_space()})
                      .height(Length::fixed(kReplyHeadHeight))
                      .spacing(6)
                      .align_items(Align::Centre);
  if (reasoning) {
    const ui::Palette pal = p;
    head.push(
        tk::button(item_label(std::string(item_text(language, card ? text_key::ReasoningToggle : text_key::Thinking)),
                              9.5f, p.faint))
            .padding(2)
            .on_press(to_msg(msg::ReasoningVisibilityToggled({0, true, stream->attempt_id, !card})))
            .style([pal](const tk::Theme&, tk::ButtonStatus s) { return hover_style(pal.hover, pal.muted, s); }));
  }
  // The same spacing as a finished reply's column: the text stays where it is when the reply ends.
  tk::Flex col = tk::column({head}).width(Length::fill()).spacing(10);
  if (card)
    col.push(
        reasoning_card(app.prefs.thinking_preview_lines, app.appearance == 1, stream->reasoning, p.background_deep));
  if (stream && !stream->text.empty()) {
    if (app.transcript.reply_markdown) {
      auto& caches = reply_caches(app);
      if (!caches.live) caches.live = std::make_unique<ui::MarkdownBlockCache>();
      // The live reply's text only grows while its attempt streams: known by the attempt.
      const std::uint64_t attempt =
          ui::siphash13_parts({stream->attempt_id, std::to_string(stream->turn), std::to_string(stream->step)}) | 1;
      col.push(markdown_body(app, stream->text, 0, false, caches.live.get(), nullptr, {}, attempt));
    } else {
      col.push(tk::text(model::truncate_chars(stream->text, 4000))
                   .size(13.5f)
                   .line_height(1.3f)
                   .color(p.text)
                   .width(Length::fill()));
    }
  }
  tk::Element body = tk::container(col).width(Length::fill()).padding(tk::Padding(2, 0));
  if (!live_reply_has_text(app)) return body;
  return tk::column({body, tk::space(Length::fill(), Length::fixed(kReplyActionsHeight))})
      .width(Length::fill())
      .spacing(3);
}

// ---- body helpers ----

// The decoded picture of an attachment that has arrived (by attachment id, else by its path among
// the linked pictures); none while it has not, or when its bytes do not decode. Decoded pictures
// are kept while their bytes are, so a thumbnail is decoded once and not on every frame.
namespace {
std::optional<tk::ImageHandle> attachment_thumbnail(const TranscriptView& app, const std::string& attachment_id) {
  const Picture* picture = loaded_picture(app.root, attachment_id);
  if (!picture) return std::nullopt;
  auto image = decoded_picture(picture_cache(app.root), *picture);
  if (!image || !image->natural_size()) return std::nullopt;
  return image;
}
}  // namespace

tk::Element attachment_card(const TranscriptView& app, const vek::wire::ImagePart& a) {
  const ui::Palette& p = ui::palette_for(app.appearance);
  const std::string name = a.name.value_or(a.attachment_id);
  auto whole = [](double v) -> long long {
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<long long>::max();
    if (v <= -9.2e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(v);
  };
  // A picture sent from this window carries no size until the Host measures it: no "0×0".
  const long long w = whole(a.width), h = whole(a.height);
  const std::string size_line = w > 0 && h > 0 ? fmt::format("{} · {}×{}", a.media_type, w, h) : a.media_type;
  tk::Element thumb;
  if (auto picture = attachment_thumbnail(app, a.attachment_id)) {
    // The picture covers the 44 × 44 box with its aspect ratio kept; what passes the edges is cut off.
    const auto natural = picture->natural_size();
    const float scale = std::max(44.0f / std::max(natural->width, 1.0f), 44.0f / std::max(natural->height, 1.0f));
    thumb = tk::container(tk::image(*picture)
                              .width(Length::fixed(natural->width * scale))
                              .height(Length::fixed(natural->height * scale))
                              .fit(tk::ContentFit::Fill))
                .center()
                .width(Length::fixed(44))
                .height(Length::fixed(44))
                .clip(true)
                .style(solid(p.hover, 8));
  } else {
    thumb = tk::container(item_label("▤", 18, p.faint))
                .center()
                .width(Length::fixed(44))
                .height(Length::fixed(44))
                .style(solid(p.hover, 8));
  }
  tk::Flex texts = tk::column({tk::text(model::fit_text_to_lines(name, 470, 12.5f, 2))
                                   .size(12.5f)
                                   .line_height(1.3f)
                                   .color(p.text)
                                   .wrapping(tk::Wrapping::WordOrGlyph)
                                   .width(Length::fill())})
                       .width(Length::fixed(470))
                       .spacing(3);
  if (a.caption && !is_blank(*a.caption)) {
    texts.push(item_label(model::fit_text_to_lines(trim(*a.caption), 470, 11, 1), 11, p.muted));
    texts.push(item_label(size_line, 9.5f, p.faint));
  } else {
    texts.push(item_label(size_line, 11, p.muted));
  }
  tk::Element press =
      tk::mouse_area(
          tk::row({thumb, texts, tk::horizontal_space()}).spacing(12).align_items(Align::Centre).width(Length::fill()))
          .on_press(
              to_msg(msg::AttachmentPreviewOpen({a.attachment_id, name, a.media_type, a.bytes, a.width, a.height})));
  tk::Element card =
      tk::row({press, ui::icon_button(p, ui::icon(IconKind::Image, 14, p.muted), to_msg(msg::FilesPaneToggle())),
               ui::icon_button(p, ui::icon(IconKind::More, 14, p.muted), to_msg(msg::ModalFiveOpen()))})
          .spacing(12)
          .padding(10)
          .align_items(Align::Centre)
          .width(Length::fill());
  tk::BoxStyle s;
  s.background = p.surface;
  s.border = tk::Border::rounded(ui::kCardRadius).with(p.border, 1);
  s.shadow = {tk::Color{0, 0, 0, 0.35f}, {0, 1}, 2};
  return tk::container(card).width(Length::fill()).style(s);
}

tk::Element image_thumbnail(ui::UiLanguage language, const ui::Palette& p, std::string name) {
  tk::Element row =
      tk::row({ui::icon(IconKind::Image, 14, p.teal),
               item_label(model::fit_text_to_lines(name, 330, 11.5f, 1), 11.5f, p.muted), tk::horizontal_space(),
               item_label(std::string(item_text(language, text_key::InPanelClickEnlarge)), 9.5f, p.faint)})
          .spacing(8)
          .padding(tk::Padding(6, 10))
          .align_items(Align::Centre)
          .width(Length::fill());
  tk::BoxStyle s;
  s.background = p.hover;
  s.border = tk::Border::rounded(10).with(p.divider, 1);
  return tk::mouse_area(tk::container(row).width(Length::fill()).style(s)).on_press(to_msg(msg::PictureViewerOpen()));
}

tk::Element reasoning_card(std::uint64_t lines, bool light, std::string_view text, tk::Color card) {
  const ui::Palette& p = ui::palette_for(light);
  const std::uint64_t l = std::clamp<std::uint64_t>(lines, 2, 8);
  std::string t = trim(text);
  const std::size_t keep = 200 * l;
  if (char_count(t) > keep) {
    std::size_t drop = char_count(t) - keep, i = 0;
    while (drop > 0 && i < t.size()) {
      ++i;
      while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
      --drop;
    }
    t = "…" + t.substr(i);
  }
  const float h = 15.f * static_cast<float>(l);
  tk::Element line = tk::text(t).size(11).line_height(1.3f).color(p.muted).width(Length::fill());
  // A reasoning shorter than the preview takes its own height: the card would otherwise stand
  // empty above it. Measured in the transcript's narrower column, so that it fits in the wider.
  if (tk::measure(line, tk::Limits{{0, 0}, {kReasoningCardWidth, 1e6f}}).height <= h)
    return tk::container(line).width(Length::fill());
  tk::Element box = tk::container(line).width(Length::fill()).height(Length::fixed(h)).align_y(Align::End).clip();
  tk::BoxStyle fade;
  if (!ui::no_gradients()) {
    tk::Gradient g;
    g.angle = static_cast<float>(M_PI);
    g.add_stop(0, card).add_stop(1, card.with_alpha(0));
    fade.background = g;
  }
  tk::Element band =
      tk::container(tk::space(Length::fill(), Length::fixed(std::min(h / 2, 21.f)))).width(Length::fill()).style(fade);
  return tk::container(tk::stack({box, band}).width(Length::fill()))
      .width(Length::fill())
      .height(Length::fixed(h))
      .clip();
}

CivilDateTime civil_from_ms(double ms) {
  // Whole seconds, rounded down and held within the 64-bit range.
  std::int64_t secs = 0;
  if (std::isfinite(ms)) {
    const double s = std::floor(ms / 1000.0);
    if (s >= 9223372036854775807.0) {
      secs = std::numeric_limits<std::int64_t>::max();
    } else if (s <= -9223372036854775808.0) {
      secs = std::numeric_limits<std::int64_t>::min();
    } else {
      secs = static_cast<std::int64_t>(s);
    }
  }
  std::int64_t days = secs / 86400;
  std::int64_t of_day = secs % 86400;
  if (of_day < 0) {
    of_day += 86400;
    --days;
  }
  // Days since 1970-01-01 to the proleptic Gregorian date, in 400-year eras, exact for any day.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<std::uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year,
          month,
          day,
          static_cast<std::uint32_t>(of_day / 3600),
          static_cast<std::uint32_t>(of_day % 3600 / 60),
          static_cast<std::uint32_t>(of_day % 60)};
}

std::pair<std::string, std::string> transcript_time_labels(const CivilDateTime& now, const CivilDateTime& at) {
  const std::string date = fmt::format("{:04}-{:02}-{:02}", at.year, at.month, at.day);
  std::string short_label;
  if (now.year == at.year && now.month == at.month && now.day == at.day) {
    short_label = fmt::format("{:02}:{:02}", at.hour, at.minute);
  } else if (now.year == at.year) {
    short_label = fmt::format("{:02}-{:02} {:02}:{:02}", at.month, at.day, at.hour, at.minute);
  } else {
    short_label = fmt::format("{} {:02}:{:02}", date, at.hour, at.minute);
  }
  return {std::move(short_label), fmt::format("{} {:02}:{:02}:{:02}", date, at.hour, at.minute, at.second)};
}

std::pair<std::string, std::string> reply_time_labels(double now_ms, double reply_ms) {
  // A clock set before 1970 counts as the reply's own moment.
  if (now_ms < 0) now_ms = reply_ms;
  return transcript_time_labels(civil_from_ms(now_ms), civil_from_ms(reply_ms));
}

}  // namespace veknative::app::transcript
