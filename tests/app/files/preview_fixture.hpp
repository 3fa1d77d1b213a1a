// What the file views' offscreen tests share: a pane's size, pictures made on the spot, a preview
// record, a lookup among the messages seen, and the fixture's English window.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/files/state.hpp"
#include "app_harness.hpp"
#include "toolkit/widgets/widgets.hpp"
#include "view_probe.hpp"

namespace veknative::app::testing {

inline constexpr toolkit::Size kPane{480, 700};

inline std::vector<std::uint8_t> png_of(QColor colour, int w, int h) {
  QImage image(w, h, QImage::Format_RGBA8888);
  image.fill(colour);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {png.begin(), png.end()};
}

inline FilePreview preview_of(std::string path, std::uint8_t kind) {
  FilePreview f;
  f.scope = "s1";
  f.path = std::move(path);
  f.kind = kind;
  f.eof = true;
  return f;
}

inline bool has(const std::vector<Message>& seen, const Message& m) { return std::find(seen.begin(), seen.end(), m) != seen.end(); }

struct PreviewView : ::testing::Test {
  void SetUp() override {
    offscreen_gui();
    h.app().window_size = {1200, 800};
  }
  // The project tree of session "s1" open at "/w".
  ProjectTree& open_tree() {
    auto& tree = h.app().files.tree;
    tree.open = true;
    tree.scope = "s1";
    tree.root = "/w";
    return tree;
  }
  Harness h{english()};
};

}  // namespace veknative::app::testing
