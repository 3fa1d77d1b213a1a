// Which face draws what: the embedded faces are registered and tried before any system face; an
// Inter face the system holds byte for byte is left to the system's file.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.hpp"
#include "test_paths.hpp"
#include "toolkit/text/embedded_faces.hpp"
#include "toolkit/text/text.hpp"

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

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(Fonts, AnInterFaceTheSystemHoldsByteForByteIsNotRegisteredAgain) {
  using namespace veknative::toolkit::detail;
  const fs::path fonts = fs::path(vektest::test_source_dir()) / ".." / "assets" / "fonts";
  const auto faces = embedded_inter_faces();
  ASSERT_EQ(faces.size(), 3u);
  const EmbeddedFace* bold = nullptr;
  for (const EmbeddedFace& face : faces) {
    const std::string name = fs::path(face.resource).filename().string();
    EXPECT_TRUE(file_has_face((fonts / name).string(), face)) << name;
    if (name == "Inter-Bold.otf") bold = &face;
  }
  ASSERT_NE(bold, nullptr);

  const fs::path dir = fs::temp_directory_path() / ("vek-faces-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string original = bytes_of(fonts / "Inter-Bold.otf");
  std::string checksum = original;
  checksum[12 + 4] ^= 1;  // the first table's checksum
  const struct {
    const char* name;
    std::string bytes;
    bool same;
  } cases[] = {
      {"copy.otf", original, true},
      {"checksum.otf", checksum, false},
      {"short.otf", original.substr(0, original.size() - 1), false},
      {"longer.otf", original + '\0', false},
      {"directory-only.otf", original.substr(0, bold->directory_hex.size() / 2), false},
      {"empty.otf", "", false},
  };
  for (const auto& c : cases) {
    write(dir / c.name, c.bytes);
    EXPECT_EQ(file_has_face((dir / c.name).string(), *bold), c.same) << c.name;
  }
  EXPECT_FALSE(file_has_face((dir / "missing.otf").string(), *bold));
  EXPECT_FALSE(file_has_face(dir.string(), *bold)) << "a folder";

  // With the system's copy of the bold face, the other two and the symbol faces are registered.
  const std::vector<std::string> kept = [&] {
    std::vector<std::string> out;
    for (const char* face : faces_to_register({(dir / "checksum.otf").string(), (dir / "copy.otf").string()}))
      out.push_back(fs::path(face).filename().string());
    return out;
  }();
  EXPECT_EQ(kept, (std::vector<std::string>{"Inter-Regular.otf", "Inter-SemiBold.otf", "VEKNativeSymbols-Regular.otf",
                                            "VEKNativeSymbols-Bold.otf"}));
  EXPECT_EQ(faces_to_register({}).size(), 5u);
  fs::remove_all(dir);
}

// The window's start hands the faces' registration and the font database's filling to the lookup's
// thread once the application object exists; told nothing more, the thread ends with its lookup and
// ensure_fonts() registers the faces from its answer. Each case runs in a process of its own (the
// fonts are registered once per process).
bool symbols_registered() { return QFontDatabase::families().contains(QStringLiteral("VEKNative Symbols")); }

TEST(FontsAhead, OnceTheApplicationExistsItsThreadRegistersTheFaces) {
  {
    FontsAhead fonts;
    vektest::offscreen_gui("toolkit_tests");
    fonts.application_made();
  }  // joined: its work is done
  EXPECT_TRUE(symbols_registered());
  ensure_fonts();  // finds them registered
  EXPECT_EQ(QFontDatabase::families().count(QStringLiteral("VEKNative Symbols")), 1);
  EXPECT_EQ(faces_of("本", Font::regular()).at(0).family, "VEKNative Symbols");
}

TEST(FontsAhead, WithoutTheApplicationItsThreadOnlyLooksUp) {
  {
    FontsAhead fonts;
    vektest::offscreen_gui("toolkit_tests");
  }
  EXPECT_FALSE(symbols_registered());
  ensure_fonts();
  EXPECT_TRUE(symbols_registered());
  EXPECT_EQ(faces_of("本", Font::regular()).at(0).family, "VEKNative Symbols");
}

}  // namespace

