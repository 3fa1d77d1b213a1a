// The plan document pane of the base row, and the markdown every side pane draws its documents
// with.
#include <string_view>

#include "app/core/message_payloads.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/files/messages.hpp"
#include "app/slices.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/messages.hpp"
#include "app/window/view_root_parts.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/markdown.hpp"
#include "ui/messages.hpp"
#include "ui/palette.hpp"

namespace veknative::app {

namespace tk = toolkit;
using root::M;
using tk::Align;
using tk::Length;

namespace root {

// The markdown widgets publish their own messages; the main window answers them as its own.
tk::Element map_markdown_messages(tk::Element element) {
  return element.map([](tk::Msg m) -> tk::Msg {
    if (auto* link = m.get<ui::OpenLinkMsg>()) return tk::Msg(msg::LinkOpen(link->url));
    if (auto* code = m.get<ui::OpenCodeReaderMsg>()) return tk::Msg(msg::CodeReaderOpen(CodeDoc{code->lang, code->code}));
    if (auto* copy = m.get<ui::CopyCodeMsg>()) return tk::Msg(msg::CodeCopy(copy->code));
    return m;
  });
}

}  // namespace root

// A markdown text drawn in a side pane at the interface's font size.
tk::Element pane_markdown(const RootViewInput& app, std::string_view markdown, bool zh, const ui::Palette& p) {
  const float s = app.prefs.font_size;
  ui::MarkdownSettings settings;
  settings.text_size = s;
  settings.heading_sizes = {s + 7, s + 3, s + 1.5f, s, s, s};
  settings.code_size = s - 2;
  settings.spacing = 8;
  ui::MarkdownViewer viewer;
  viewer.palette = p;
  viewer.language = zh;
  return root::map_markdown_messages(ui::markdown_view(markdown, settings, viewer));
}

tk::Element view_plan_pane(const RootViewInput& app, bool zh, const ui::Palette& p) {
  const auto& plan = *app.files.markdown_reader;
  tk::Element heading = tk::column({tk::text(ui::truncate_chars(plan.title, 34)).size(13).color(p.text),
                                    tk::text(zh ? "方案文档" : "Plan document").size(10).color(p.faint)})
                            .spacing(2);
  tk::Element header = tk::row({ui::icon(ui::IconKind::File, 15, p.teal), heading, tk::horizontal_space(),
                                ui::icon_button(p, ui::icon(ui::IconKind::Close, 14, p.muted), M(msg::MarkdownReaderClose()))})
                           .spacing(8)
                           .align_items(Align::Centre)
                           .width(Length::fill());
  tk::Element body = pane_markdown(app, plan.markdown, zh, p);
  tk::Element scroll = tk::scrollable(tk::container(body).padding(12).width(Length::fill()))
                           .bar_width(10)
                           .scroller_width(10)
                           .margin(0)
                           .width(Length::fill())
                           .height(Length::fill());
  tk::BoxStyle style;
  style.background = p.background;
  style.border.color = p.border;
  style.border.width = 1;
  return tk::container(tk::column({header, ui::divider_h(p), scroll}).spacing(8).padding(10).height(Length::fill()))
      .width(Length::fill())
      .height(Length::fill())
      .style(style);
}

}  // namespace veknative::app
