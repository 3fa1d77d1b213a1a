// The plan document pane of the base row, and the markdown every side pane draws its documents
// with.
#include <string_view>

#include "app/core/message_payloads.hpp"
#include "app/core/ui_prefs.hpp"
#include "app/files/messages.hpp"
#include "app/files/views.hpp"
#include "app/kit/view_parts.hpp"
#include "app/transcript/messages.hpp"
#include "app/window/messages.hpp"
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
tk::Element pane_markdown(const ViewFacts& app, std::string_view markdown, bool zh, const ui::Palette& p) {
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
  return files_feature::view_plan_pane(app.files, app, zh, p);
}

}  // namespace veknative::app
