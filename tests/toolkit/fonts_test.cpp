// Which face draws what: the embedded faces are registered and tried before any system face.
#include <gtest/gtest.h>

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <string>
#include <vector>

#include "harness.hpp"
#include "toolkit/text.hpp"

using namespace veknative::toolkit;

namespace {

struct Drawn {
  QString family;
  bool has_glyph = false;  // no run draws the missing-glyph box
  std::size_t glyphs = 0;
};

// The faces the text is drawn with, one entry per glyph run.
std::vector<Drawn> faces_of(const QString& text, const Font& font) {
  QTextLayout layout(text, qt_font(font, 14));
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  std::vector<Drawn> out;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    Drawn d{run.rawFont().familyName(), true, std::size_t(run.glyphIndexes().size())};
    for (quint32 g : run.glyphIndexes()) d.has_glyph = d.has_glyph && g != 0;
    out.push_back(d);
  }
  return out;
}

TEST(Fonts, InterfaceSymbolsComeFromTheEmbeddedFacesInEveryWeight) {
  test_app();
  const struct {
    const char* text;
    const char* family;
  } cases[] = {
      {"Local workspace", "Inter"},
      {"本", "VEKNative Symbols"},  // the signed-out account badge
      {"⋯", "VEKNative Symbols"},  // the apps hub's menu mark
      {"▤", "VEKNative Symbols"},  // the attachment placeholder
  };
  for (int weight : {400, 600, 700}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " at weight " + std::to_string(weight));
      const auto faces = faces_of(QString::fromUtf8(c.text), Font{}.with_weight(weight));
      ASSERT_EQ(faces.size(), 1u);
      EXPECT_EQ(faces[0].family.toStdString(), c.family);
      EXPECT_TRUE(faces[0].has_glyph);
    }
  }
  // Code text falls back to them too.
  const auto code = faces_of(QString::fromUtf8("本"), Font::mono());
  ASSERT_EQ(code.size(), 1u);
  EXPECT_EQ(code[0].family.toStdString(), "VEKNative Symbols");
  // Chinese text beside a symbol: the symbol stays on the embedded face, the rest goes elsewhere
  // (the runs come grouped by face, in no set order).
  std::size_t on_symbols = 0, elsewhere = 0;
  for (const Drawn& d : faces_of(QString::fromUtf8("本地工作区"), Font{}))
    (d.family == QStringLiteral("VEKNative Symbols") ? on_symbols : elsewhere) += d.glyphs;
  EXPECT_EQ(on_symbols, 1u);
  EXPECT_EQ(elsewhere, 4u);
}

}  // namespace
