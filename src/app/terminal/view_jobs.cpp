// The background jobs panel: the open session's jobs with Follow and Kill, and the followed job's
// output as it streams in (its newest part, so that new output always shows).
#include "app/terminal/view_jobs.hpp"

#include <fmt/format.h>

#include "app/core/notice.hpp"
#include "app/terminal/state.hpp"
#include "app/kit/view_parts.hpp"
#include "app/terminal/messages.hpp"
#include "base/text.hpp"
#include "model/session_model.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/terminal.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {

namespace tk = toolkit;
using tk::Align;
using tk::Element;
using tk::Length;
using ui::IconKind;
using ui::UiTextKey;
namespace text_key = ui::text_key;

namespace jobs_view {

std::string newest_chars(std::string_view text, std::size_t max_chars) {
  if (base::code_point_count(text) <= max_chars) return std::string(text);
  // Walk back from the end over `max_chars` characters.
  std::size_t at = text.size();
  for (std::size_t seen = 0; at > 0 && seen < max_chars;) {
    --at;
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++seen;
  }
  return "…" + std::string(text.substr(at));
}

std::string status_text(std::string_view status, ui::UiLanguage language) { return job_status_text(status, language); }

}  // namespace jobs_view

namespace {

tk::Text label(std::string s, float size, tk::Color c) {
  return std::move(tk::text(std::move(s)).size(size).line_height(1.3f).color(c));
}

Element ghost(const ui::Palette& p, Element content, Message m) {
  const ui::Palette pal = p;
  return tk::button(std::move(content))
      .padding({2, 5})
      .style([pal](const tk::Theme&, tk::ButtonStatus st) {
        return ui::ghost_button(ui::GhostLook{pal.text, pal.hover}, st);
      })
      .on_press(root::M(std::move(m)));
}

tk::Color status_colour(const ui::Palette& p, const std::string& status) {
  if (status == "running") return p.green;
  if (status == "finished" || status == "succeeded" || status == "completed") return p.faint;
  if (status == "failed" || status == "killed") return p.red;
  return p.amber;
}

}  // namespace

tk::Element view_background_jobs(const JobsView& app, const ui::Palette& p) {
  const ui::UiLanguage language = app.ui_language;
  auto T = [language](UiTextKey k) { return root::T(language, k); };
  const auto& open = app.session_model.open_session;
  const bool session = app.session_model.selected_session_id.has_value();
  const std::size_t n = session && open ? open->jobs.size() : 0;

  tk::BoxStyle pill;
  pill.background = p.sunken;
  pill.border = tk::Border::rounded(ui::kPillRadius);
  Element header =
      tk::row({ui::icon(IconKind::Bolt, 13, p.teal), label(T(text_key::BackgroundJobsTitle), 12.5f, p.text),
               tk::container(label(std::to_string(n), 9.5f, p.muted)).padding({1, 6}).style(pill),
               tk::horizontal_space(), ghost(p, ui::icon(IconKind::Refresh, 12, p.faint), msg::JobsRefresh()),
               ui::icon_button(p, ui::icon(IconKind::Close, 12, p.muted), root::M(msg::JobsPanelClose()))})
          .spacing(7)
          .align_items(Align::Centre)
          .width(Length::fill());
  tk::Flex col = tk::column({header, ui::divider_h(p)}).spacing(7).padding(12).width(Length::fill());
  if (!session) {
    col.push(label(T(text_key::OpenSessionSeeBackground), 10.5f, p.faint)
                 .width(Length::fill())
                 .wrapping(tk::Wrapping::WordOrGlyph));
    return col;
  }
  const std::vector<model::JobRecord> none;
  const auto& jobs = open ? open->jobs : none;
  if (jobs.empty()) {
    tk::BoxStyle box;
    box.border = tk::Border::rounded(ui::kPanelRadius).with(p.divider, 1);
    col.push(tk::container(tk::column({label(T(text_key::NoBackgroundJobsSessionTerminal), 10.5f, p.muted),
                                       label(T(text_key::JobsStartedByTools), 9.5f, p.faint)})
                               .spacing(3))
                 .width(Length::fill())
                 .padding({9, 10})
                 .style(box));
  }
  const std::optional<std::string> followed = open ? open->followed_job_id : std::nullopt;
  for (std::size_t i = 0; i < std::min<std::size_t>(jobs.size(), 6); ++i) {
    const auto& job = jobs[i];
    tk::BoxStyle dot;
    dot.background = status_colour(p, job.status);
    dot.border = tk::Border::rounded(3);
    tk::BoxStyle row_box;
    row_box.background = p.sunken;
    row_box.border = tk::Border::rounded(7);
    const std::string title =
        ui::truncate_chars(job.progress ? fmt::format("{} · {}", job.label, *job.progress) : job.label, 46);
    const bool is_followed = followed && *followed == job.id;
    col.push(
        tk::container(
            tk::row(
                {tk::container(tk::space(Length::fixed(6), Length::fixed(6))).style(dot),
                 tk::column(
                     {label(title, 10.5f, p.muted),
                      label(fmt::format("{} · {}", job.id, jobs_view::status_text(job.status, language)), 9, p.faint)
                          .font(tk::Font::mono())})
                     .spacing(1)
                     .width(Length::fill()),
                 ghost(p, label(T(text_key::Follow), 9.5f, is_followed ? p.accent : p.teal), msg::JobFollow(job.id)),
                 model::job_ended(job) ? Element(tk::space(Length::fixed(0), Length::shrink()))
                                       : ghost(p, label(T(text_key::Kill), 9.5f, p.red), msg::JobKill(job.id))})
                .spacing(6)
                .align_items(Align::Centre)
                .width(Length::fill()))
            .width(Length::fill())
            .padding({5, 7})
            .style(row_box));
    // The Host's refusal of this job's kill stands under its row.
    if (const auto& refused = app.terminal.kill_refused; refused && refused->job_id == job.id) {
      const StatusNotice notice = worded_refusal_notice(text_key::HostRefusedMessage, "job/kill", refused->code,
                                                        refused->message, std::nullopt);
      col.push(tk::column({label(notice.text.render(language), 9.5f, p.red)
                               .width(Length::fill())
                               .wrapping(tk::Wrapping::WordOrGlyph),
                           label(notice.details, 8.5f, p.faint).font(tk::Font::mono())})
                   .spacing(1)
                   .padding({0, 7})
                   .width(Length::fill()));
    }
  }
  if (jobs.size() > 6) col.push(label(fmt::format("+{} {}", jobs.size() - 6, T(text_key::MoreShared)), 9.5f, p.faint));
  if (followed) {
    col.push(ui::divider_h(p));
    tk::Flex head = tk::row({label(fmt::format("{} · {}", T(text_key::OutputTerminal), *followed), 9.5f, p.faint)
                                 .font(tk::Font::mono())})
                        .spacing(6)
                        .align_items(Align::Centre)
                        .width(Length::fill());
    if (open->job_output_lossy) head.push(label(T(text_key::Lossy), 9, p.amber));
    head.push(tk::horizontal_space());
    head.push(ghost(p, label(T(text_key::Stop), 9.5f, p.muted), msg::JobUnfollow()));
    col.push(head);
    tk::BoxStyle out;
    out.background = p.sunken;
    out.border = tk::Border::rounded(6);
    col.push(tk::container(tk::scrollable(label(jobs_view::newest_chars(open->job_output, jobs_view::kShownOutputChars),
                                                9, p.muted)
                                              .font(tk::Font::mono())
                                              .width(Length::fill())
                                              .wrapping(tk::Wrapping::WordOrGlyph))
                               .anchor_end()
                               .width(Length::fill())
                               .height(Length::fill()))
                 .width(Length::fill())
                 .height(Length::fixed(110))
                 .padding(6)
                 .style(out));
  }
  return col;
}

std::optional<tk::Element> view_jobs_popover(const TerminalSlice&, const ViewFacts& facts) {
  return view_background_jobs(facts.root, ui::palette_for(facts.appearance == 1));
}

}  // namespace veknative::app
