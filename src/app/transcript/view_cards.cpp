// The cards at the end of the transcript on which the user answers the agent: the approval card of
// a tool call that waits for consent, and the question card that walks through the agent's
// questions one at a time.
#include <type_traits>

#include <fmt/format.h>

#include "app/composer/messages.hpp"
#include "app/composer/payloads.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/core/view_queries.hpp"
#include "app/transcript/state.hpp"
#include "app/transcript/texts.hpp"
#include "app/transcript/views.hpp"
#include "model/tool_text.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/transcript.hpp"
#include "ui/text_lookup.hpp"
#include "ui/texts.hpp"

namespace veknative::app::transcript {

namespace {

using tk::Align;
using tk::Length;
using ui::IconKind;
using ui::UiTextKey;
namespace text_key = ui::text_key;

std::string card_text(ui::UiLanguage language, UiTextKey key) { return std::string(ui::ui_text(language, key)); }

tk::Element card_label(std::string text, float size, std::optional<tk::Color> color = std::nullopt, bool bold = false,
                       bool wrap = false) {
  auto t = tk::text(std::move(text)).size(size).line_height(1.3f);
  if (color) t.color(*color);
  if (bold) t.font(tk::Font::bold());
  if (wrap) t.width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph);
  return t;
}

// An answer the Host client could not send (it was between connections). That comes and goes with
// the connection, while the pointer is on its way to the card's buttons: its line stands in the row
// of the buttons, one line high and cut at the row's end, so the card keeps its height and no
// button moves.
template <class Card>
bool refused_offline(const Card& card) {
  return card.refusal && card.refusal->code == "host/disconnected";
}

// One line in the row of the card's buttons, cut at the row's end.
tk::Element button_row_line(ui::UiLanguage language, UiTextKey key) {
  return tk::row({tk::text(card_text(language, key)).size(11).line_height(1.3f).wrapping(tk::Wrapping::None)})
      .width(Length::fill())
      .clip();
}

template <class Card>
tk::Element offline_refusal_line(ui::UiLanguage language, const Card& card) {
  return button_row_line(language, std::is_same_v<Card, model::PendingApproval>
                                       ? ui::text_key::NotSentHostNotConnectedApproval
                                       : ui::text_key::AnswersNotSentHost);
}

// A card the Host has not sent again since the window reconnected takes no answer: the Host that
// sent it may hold it no more. Its row of buttons says so instead.
tk::Element waiting_for_host_line(ui::UiLanguage language) {
  return button_row_line(language, ui::text_key::WaitingHost);
}

// The Host's reply to the answer given on a card was lost: the card says it waits for the session's
// records to show whether the Host took the answer, as the composer says of a prompt's.
template <class Card>
void push_answer_lost(tk::Flex& col, ui::UiLanguage language, const Card& card) {
  if (card.answer_lost)
    col.push(card_label(card_text(language, ui::text_key::AnswerLostWaitingRecords), 11, std::nullopt, false, true));
}

// Why the Host refused the answer last given on a card, in the words of the refusal notice (the
// refusal of an answer that could not be sent is in the buttons' row).
template <class Card>
void push_refusal(tk::Flex& col, ui::UiLanguage language, const Card& card) {
  if (!card.refusal || refused_offline(card)) return;
  std::string line;
  if (language == ui::UiLanguage::Chinese)
    line = ui::ui_text_fill(language, ui::text_key::HostRefusedMessage,
                            {{"message", card.refusal->message.empty() ? card.refusal->code : card.refusal->message}});
  else
    line = model::refusal_line(card_text(language, ui::text_key::HostRefused), "$events/result", card.refusal->code,
                               card.refusal->message);
  col.push(card_label(std::move(line), 11, std::nullopt, false, true));
}

bool theme_is_light(const tk::Theme& theme) {
  const auto& b = theme.palette.background;
  return (b.r + b.g + b.b) / 3 > 0.5f;
}

tk::BoxStyle pill_style(tk::Color c, float alpha) {
  tk::BoxStyle s;
  s.background = c.with_alpha(alpha);
  s.border = tk::Border::rounded(ui::kPillRadius).with(c.with_alpha(0.32f), 1);
  return s;
}

tk::Element pill(std::string text, float size, tk::Color c, float alpha, bool mono = false) {
  auto t = tk::text(std::move(text)).size(size).line_height(1.3f).color(c);
  if (mono) t.font(tk::Font::mono());
  return tk::container(t).padding(tk::Padding(2, 7)).style(pill_style(c, alpha));
}

tk::Element nav_button(const ui::Palette& p, std::string text, std::optional<Message> m) {
  const ui::Palette pal = p;
  const bool enabled = m.has_value();
  tk::Button b = tk::button(card_label(std::move(text), 11.5f, enabled ? p.muted : p.faint));
  b.padding(tk::Padding(7, 13)).style([pal, enabled](const tk::Theme&, tk::ButtonStatus s) {
    tk::ButtonStyle st;
    st.background = enabled && s == tk::ButtonStatus::Hovered ? pal.hover : pal.sunken;
    st.border = tk::Border::rounded(ui::kControlRadius).with(pal.border, 1);
    st.text_color = pal.muted;
    return st;
  });
  if (m) b.on_press(to_msg(std::move(*m)));
  return b;
}

std::string number2(std::size_t n) { return fmt::format("{:02}", n); }

}  // namespace

tk::Element view_answered_trace(ui::UiLanguage language, const ui::Palette& p,
                                const model::AnsweredInteraction& answered) {
  std::string line;
  if (answered.approval) {
    const bool allowed = answered.answer != "rejected";
    line = card_text(language, allowed ? text_key::AllowedOnce : text_key::Rejected) + " · " + answered.subject;
  } else {
    line = card_text(language, text_key::Answered) + " · " + model::truncate_chars(answered.subject, 120);
    if (!answered.answer.empty()) line += " → " + model::truncate_chars(answered.answer, 200);
  }
  const bool rejected = answered.approval && answered.answer == "rejected";
  return tk::container(tk::row({ui::icon(rejected ? IconKind::Close : IconKind::Check, 12, rejected ? p.red : p.green),
                                card_label(std::move(line), 12, p.muted, false, true)})
                           .spacing(8)
                           .align_items(Align::Centre)
                           .width(Length::fill()))
      .width(Length::fill())
      .padding(tk::Padding(2, 4));
}

tk::Element view_approval_card(ui::UiLanguage language, const model::PendingApproval& request,
                               std::optional<tk::Element> reason) {
  tk::Flex col = tk::column({card_label(card_text(language, text_key::ApprovalRequired), 14),
                             card_label(card_text(language, text_key::Tool) + ": " + request.tool_name, 12)})
                     .width(Length::fill())
                     .spacing(6);
  if (reason)
    col.push(std::move(*reason));
  else if (request.reason)
    col.push(card_label(model::truncate_chars(*request.reason, 400), 11, std::nullopt, false, true));
  const bool waits = model::card_waits_for_host(request);
  const auto decide = [&](UiTextKey key, bool approve) {
    tk::Button b = tk::button(card_label(card_text(language, key), 12));
    if (!waits) b.on_press(to_msg(msg::ApprovalDecide({request.event_id, request.client_id, approve})));
    return b;
  };
  tk::Flex buttons = tk::row({marked("allow:" + request.event_id, decide(text_key::AllowOnce, true)),
                              marked("reject:" + request.event_id, decide(text_key::Reject, false))})
                         .spacing(8)
                         .align_items(Align::Centre);
  if (waits)
    buttons.push(waiting_for_host_line(language));
  else if (refused_offline(request))
    buttons.push(offline_refusal_line(language, request));
  col.push(buttons.width(Length::fill()));
  push_answer_lost(col, language, request);
  push_refusal(col, language, request);
  return tk::container(col).width(Length::fill()).padding(10).style([](const tk::Theme& theme) {
    const bool light = theme_is_light(theme);
    const ui::Palette& p = ui::palette_for(light);
    tk::BoxStyle s;
    s.background = light ? tk::Color::rgb8(0xFB, 0xF0, 0xD8) : tk::Color::rgb8(0x2A, 0x21, 0x10);
    s.border = tk::Border::rounded(12).with(p.amber.with_alpha(ui::kStrongBorderAlpha), 1);
    return s;
  });
}

bool question_answered(const TranscriptView& app, const model::PendingQuestion& request, std::size_t index) {
  auto it = app.transcript.question_answers.find(request.event_id);
  if (it != app.transcript.question_answers.end() && index < it->second.size() && !it->second[index].empty())
    return true;
  auto t = app.transcript.question_custom_answers.find({request.event_id, index});
  return t != app.transcript.question_custom_answers.end() && !is_blank(t->second);
}

namespace {

// Where a question card stands: the question shown and whether the questions are answered.
struct QuestionPlace {
  std::size_t current = 0;
  std::size_t count = 0;
  bool all = false;               // every question is answered
  bool current_answered = false;  // the one shown is
};

QuestionPlace question_place(const TranscriptView& app, const model::PendingQuestion& request) {
  QuestionPlace at;
  at.count = request.questions.size();
  if (auto it = app.transcript.question_index.find(request.event_id); it != app.transcript.question_index.end())
    at.current = static_cast<std::size_t>(std::min<std::uint64_t>(it->second, at.count - 1));
  at.all = true;
  for (std::size_t i = 0; i < at.count; ++i) at.all = at.all && question_answered(app, request, i);
  at.current_answered = question_answered(app, request, at.current);
  return at;
}

// The card's head: the badge, what the card asks, whether it is ready, and the question's place.
tk::Flex question_head(ui::UiLanguage language, const ui::Palette& p, const QuestionPlace& at) {
  const bool all = at.all;
  const std::size_t count = at.count, current = at.current;
  tk::Element badge = tk::container(card_label("?", 13, p.teal, true))
                          .center()
                          .width(Length::fixed(28))
                          .height(Length::fixed(28))
                          .style([pal = p](const tk::Theme&) {
                            tk::BoxStyle s;
                            s.background = pal.teal.with_alpha(ui::kSoftFillAlpha);
                            s.border = tk::Border::rounded(8).with(pal.teal.with_alpha(0.25f), 1);
                            return s;
                          });
  tk::Flex head =
      tk::row({badge,
               tk::column({card_label(card_text(language, text_key::QuestionFromAgent), 13, p.text, true),
                           card_label(card_text(language, text_key::PickOptionBestMatches), 10, p.faint, false, true)})
                   .spacing(2)
                   .width(Length::fill()),
               all ? pill(card_text(language, text_key::QuestionReady), 9, p.green, 0.09f)
                   : pill(card_text(language, text_key::NeedsInput), 9, p.amber, 0.09f)})
          .spacing(10)
          .align_items(Align::Centre)
          .width(Length::fill());
  if (count > 1) head.push(pill(fmt::format("{}/{}", current + 1, count), 9.5f, p.teal, 0.10f, true));

  return head;
}

// A question without a header of its own is named by its place among several.
void push_question_caption(tk::Flex& section, ui::UiLanguage language, const ui::Palette& p,
                           const vek::wire::PendingQuestion& q, const QuestionPlace& at) {
  const std::size_t count = at.count, current = at.current;
  if (q.header || count > 1) {
    tk::Flex caption = tk::row().spacing(7).align_items(Align::Centre);
    tk::BoxStyle bar;
    bar.background = p.teal;
    bar.border = tk::Border::rounded(1);
    caption.push(tk::container(tk::space(Length::fixed(2), Length::fixed(12))).style(bar));
    if (q.header) {
      if (count > 1)
        caption.push(tk::text(number2(current + 1)).size(9.5f).line_height(1.3f).font(tk::Font::mono()).color(p.faint));
      caption.push(card_label(*q.header, 11, p.muted, true));
    } else {
      caption.push(
          card_label(ui::ui_text_fill(language, text_key::QuestionNumber, {{"number", std::to_string(current + 1)}}),
                     11, p.muted, true));
    }
    section.push(caption);
  }
}

// The question's options, each a button that ticks it, and the hints below them.
void push_question_options(tk::Flex& section, const TranscriptView& app, const model::PendingQuestion& request,
                           const vek::wire::PendingQuestion& q, std::size_t current) {
  const ui::UiLanguage language = app.ui_language;
  const ui::Palette& p = ui::palette_for(app.appearance);
  if (!q.options.empty()) {
    const std::vector<std::string>* selected = nullptr;
    if (auto it = app.transcript.question_answers.find(request.event_id);
        it != app.transcript.question_answers.end() && current < it->second.size())
      selected = &it->second[current];
    tk::Flex list = tk::column().width(Length::fill()).spacing(6);
    for (const auto& o : q.options) {
      const bool on = selected && std::find(selected->begin(), selected->end(), o.label) != selected->end();
      const bool multi = q.multi_select;
      tk::BoxStyle marker;
      marker.background = on ? p.accent.with_alpha(0.16f) : p.surface;
      marker.border = tk::Border::rounded(multi ? 5.f : 9.f).with(on ? p.accent : p.border, 1);
      tk::Element mark_content = tk::space(Length::fixed(0), Length::fixed(0));
      if (on) {
        tk::BoxStyle dot;
        dot.background = p.accent;
        dot.border = tk::Border::rounded(4);
        mark_content = multi ? ui::icon(IconKind::Check, 11, p.accent)
                             : tk::Element(tk::container(tk::space(Length::fixed(8), Length::fixed(8))).style(dot));
      }
      tk::Element mark =
          tk::container(mark_content).center().width(Length::fixed(18)).height(Length::fixed(18)).style(marker);
      // An option without a description is its label alone.
      tk::Flex text = tk::column({card_label(o.label, 12.5f, p.text, false, true)}).spacing(3).width(Length::fill());
      if (o.description && !is_blank(*o.description))
        text.push(card_label(*o.description, 10.5f, p.muted, false, true));
      tk::Element row = tk::row({mark, std::move(text)})
                            .width(Length::fill())
                            .spacing(10)
                            .padding(tk::Padding(9, 11))
                            .align_items(Align::Start);
      const ui::Palette pal = p;
      list.push(marked("option:" + request.event_id + ":" + o.label,
                       tk::button(row)
                           .width(Length::fill())
                           .padding(0)
                           .on_press(to_msg(msg::QuestionOptionToggle({request.event_id, o.label, current})))
                           .style([pal, on](const tk::Theme&, tk::ButtonStatus s) {
                             tk::ButtonStyle st;
                             if (on) {
                               st.background = pal.accent.with_alpha(0.09f);
                               st.border = tk::Border::rounded(9).with(pal.accent.with_alpha(ui::kSoftBorderAlpha), 1);
                             } else if (s == tk::ButtonStatus::Hovered) {
                               st.background = pal.sunken;
                               st.border = tk::Border::rounded(9).with(pal.border, 1);
                             } else {
                               st.background = pal.surface;
                               st.border = tk::Border::rounded(9).with(pal.divider, 1);
                             }
                             st.text_color = pal.text;
                             return st;
                           })));
    }
    section.push(list);
    if (q.multi_select)
      section.push(card_label(card_text(language, text_key::MultiSelectYouMay), 9.5f, p.faint, false, true));
    section.push(card_label(card_text(language, text_key::OrTypeYourOwn), 9.5f, p.faint, false, true));
  }
}

// The field for an answer of the user's own words.
void push_question_answer_field(tk::Flex& section, const TranscriptView& app, const model::PendingQuestion& request,
                                std::size_t current) {
  const ui::UiLanguage language = app.ui_language;
  const ui::Palette& p = ui::palette_for(app.appearance);
  std::string typed;
  if (auto it = app.transcript.question_custom_answers.find({request.event_id, current});
      it != app.transcript.question_custom_answers.end())
    typed = it->second;
  const ui::Palette pal = p;
  const std::string event_id = request.event_id;
  tk::Element input =
      tk::text_input(card_text(language, text_key::TypeYourAnswer), typed)
          .size(11.5f)
          .padding(9)
          .width(Length::fill())
          .on_input([event_id, current](std::string v) {
            return tk::Msg(msg::QuestionCustomText({event_id, std::move(v), current}));
          })
          .style([pal](const tk::Theme&, tk::InputStatus s) {
            tk::InputStyle st;
            st.background = pal.sunken;
            st.border = tk::Border::rounded(ui::kControlRadius).with(tk::is_focused(s) ? pal.accent : pal.border, 1);
            st.value = pal.text;
            st.placeholder = pal.faint;
            st.icon = pal.faint;
            st.selection = pal.accent.with_alpha(ui::kSelectionAlpha);
            return st;
          });
  section.push(tk::column({input, card_label(card_text(language, text_key::YourTextSentAgent), 9.5f, p.faint)})
                   .width(Length::fill())
                   .spacing(5));
}

// The card's foot: what the user has still to do, and the Back, Next and Submit buttons.
tk::Flex question_foot(ui::UiLanguage language, const ui::Palette& p, const model::PendingQuestion& request,
                       const QuestionPlace& at) {
  const bool all = at.all, current_answered = at.current_answered;
  const std::size_t count = at.count, current = at.current;
  const ui::Palette pal = p;
  const bool last = current + 1 == count;
  std::string hint = all     ? card_text(language, text_key::YourAnswerSentBack)
                     : !last ? card_text(language, text_key::AnswerQuestionContinue)
                             : card_text(language, text_key::AnswerEveryQuestionFirst);
  const bool waits = model::card_waits_for_host(request);
  tk::Element hint_line =
      waits ? waiting_for_host_line(language)
      : refused_offline(request)
          ? offline_refusal_line(language, request)
          : tk::Element(
                tk::container(card_label(hint, 9.5f, all ? p.faint : p.amber, false, true)).width(Length::fill()));
  tk::Flex foot = tk::row({std::move(hint_line)}).width(Length::fill()).spacing(8).align_items(Align::Centre);
  if (current > 0)
    foot.push(
        nav_button(p, card_text(language, text_key::BackQuestion), msg::QuestionGoTo({request.event_id, current - 1})));
  if (!last) {
    foot.push(
        marked("next:" + request.event_id,
               nav_button(p, card_text(language, text_key::NextQuestion),
                          current_answered ? std::optional<Message>(msg::QuestionGoTo({request.event_id, current + 1}))
                                           : std::nullopt)));
  } else {
    // Submit keeps its size whether it can be pressed or not, so that nothing beside it moves as
    // the last answer is given, and it carries no check mark: an answer it has not sent (the Host
    // away) must not look sent.
    // A card the Host has not sent again since it came back takes no answer yet.
    const bool enabled = all && !waits;
    const tk::Color ink = tk::Color::rgb8(0x1B, 0x14, 0x07);
    tk::Button submit =
        tk::button(card_label(card_text(language, text_key::SubmitAnswer), 11.5f, enabled ? ink : p.faint));
    submit.padding(tk::Padding(7, 13)).style([pal, ink, enabled](const tk::Theme&, tk::ButtonStatus s) {
      tk::ButtonStyle st;
      if (!enabled) {
        st.background = pal.sunken;
        st.border = tk::Border::rounded(ui::kControlRadius).with(pal.border, 1);
        st.text_color = pal.faint;
        return st;
      }
      st.background = s == tk::ButtonStatus::Hovered ? tk::Background(pal.accent_light) : ui::accent_gradient(pal);
      st.text_color = ink;
      st.border = tk::Border::rounded(ui::kControlRadius);
      return st;
    });
    if (enabled) {
      submit.on_press(to_msg(msg::QuestionSubmit({request.event_id, request.client_id})));
      foot.push(marked("submit:" + request.event_id, std::move(submit)));
    } else {
      foot.push(std::move(submit));
    }
  }

  return foot;
}

}  // namespace

tk::Element view_question_card(const TranscriptView& app, const model::PendingQuestion& request) {
  const ui::UiLanguage language = app.ui_language;
  const ui::Palette& p = ui::palette_for(app.appearance);
  if (request.questions.empty()) return tk::space(Length::shrink(), Length::fixed(0));
  const QuestionPlace at = question_place(app, request);
  const auto& q = request.questions[at.current];
  tk::Flex head = question_head(language, p, at);

  // The current question.
  tk::Flex section = tk::column().width(Length::fill()).spacing(9);
  push_question_caption(section, language, p, q, at);
  section.push(card_label(model::truncate_chars(q.question, 600), 13.5f, p.text, false, true));
  if (q.detail) {
    tk::BoxStyle ctx;
    ctx.background = p.sunken;
    ctx.border = tk::Border::rounded(ui::kPanelRadius).with(p.divider, 1);
    section.push(
        tk::container(tk::column({card_label(card_text(language, text_key::Context), 9, p.faint, true),
                                  card_label(model::truncate_chars(*q.detail, 800), 10.5f, p.muted, false, true)})
                          .spacing(3)
                          .width(Length::fill()))
            .width(Length::fill())
            .padding(tk::Padding(8, 10))
            .style(ctx));
  }
  push_question_options(section, app, request, q, at.current);
  push_question_answer_field(section, app, request, at.current);
  tk::Flex foot = question_foot(language, p, request, at);

  tk::Flex col =
      tk::column({head, ui::divider_h(p), section, ui::divider_h(p), foot}).width(Length::fill()).spacing(12);
  push_answer_lost(col, language, request);
  push_refusal(col, language, request);
  const int appearance = app.appearance;
  return tk::container(col)
      .width(Length::fill())
      .padding(tk::Padding(14, 14, 12, 14))
      .style([appearance](const tk::Theme& theme) {
        const ui::Palette& c = ui::palette_for(theme_is_light(theme));
        (void)appearance;
        tk::BoxStyle s;
        s.background = c.hover;
        s.border = tk::Border::rounded(14).with(c.border, 1);
        return s;
      });
}

}  // namespace veknative::app::transcript
