// What the file views' offscreen tests share: a pane's size, pictures made on the spot, a
// preview record, a menu's frame, a sweep of presses, and the fixture's English window.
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
#include "toolkit/widgets.hpp"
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

inline bool reddish(QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }
inline bool greenish(QRgb c) { return qGreen(c) > 200 && qRed(c) < 80 && qBlue(c) < 80; }

inline FilePreview preview_of(std::string path, std::uint8_t kind) {
  FilePreview f;
  f.scope = "s1";
  f.path = std::move(path);
  f.kind = kind;
  f.eof = true;
  return f;
}

// The menu in the fixed-width frame the root view gives it.
inline toolkit::Element tk_frame(toolkit::Element menu) { return toolkit::container(std::move(menu)).width(toolkit::Length::fixed(300)); }

inline bool has(const std::vector<Message>& seen, const Message& m) { return std::find(seen.begin(), seen.end(), m) != seen.end(); }

// Presses every few pixels over the rectangle and keeps the distinct messages.
inline std::vector<Message> sweep(ViewProbe& probe, float left, float right, float top, float bottom) {
  std::vector<Message> seen;
  for (float x = left; x < right; x += 12)
    for (auto& m : probe.scan(x, top, bottom, 8))
      if (!has(seen, m)) seen.push_back(std::move(m));
  return seen;
}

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
