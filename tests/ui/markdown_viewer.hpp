// The markdown viewer as the tests drive it: key 7, local pictures from "/work/session".
#pragma once

#include <string_view>

#include "ui/markdown.hpp"
#include "ui/palette.hpp"

namespace markdown_test {

using namespace veknative::ui;
using namespace veknative::toolkit;

struct Viewer {
  MarkdownContext app;
  MarkdownViewer viewer;
  MarkdownSettings settings;
  Viewer(bool light, UiLanguage lang) {
    viewer.palette = palette_for(light ? 1 : 0);
    viewer.key = 7;
    viewer.app = &app;
    viewer.language = lang;
    viewer.local_images = true;
    app.session_folder = "/work/session";
  }
  Element render(std::string_view src, MarkdownBlockCache* cache = nullptr) {
    viewer.text_block_index = viewer.code_block_index = 0;
    return markdown_view(src, settings, viewer, cache);
  }
};

}  // namespace markdown_test
