// The embedded faces and the toolkit's fonts as Qt fonts, and the UTF-8 <-> QString helpers.
#include <QFont>
#include <QFontDatabase>
#include <QResource>
#include <QString>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>

#include "toolkit/text.hpp"

static void init_toolkit_resources() { Q_INIT_RESOURCE(toolkit_fonts); }

namespace veknative::toolkit {

QString to_qstring(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}
std::string from_qstring(const QString& s) {
  QByteArray b = s.toUtf8();
  return std::string(b.constData(), std::size_t(b.size()));
}

namespace {

std::once_flag g_fonts_once;
QString g_mono_family;

}  // namespace

// The symbol faces' family: the characters the interface draws in every language that Inter
// lacks, tried right after the text's own family so that they never load a system CJK face.
constexpr const char* kSymbolFamily = "VEKNative Symbols";
// Tried after a text's own family, in order: the symbol faces, then the system CJK faces.
constexpr const char* kFallbackFamilies[] = {kSymbolFamily, "Microsoft YaHei UI", "Noto Sans CJK SC"};

void ensure_fonts() {
  std::call_once(g_fonts_once, [] {
    init_toolkit_resources();
    for (const char* face : {":/veknative/fonts/Inter-Regular.otf", ":/veknative/fonts/Inter-SemiBold.otf",
                             ":/veknative/fonts/Inter-Bold.otf", ":/veknative/fonts/VEKNativeSymbols-Regular.otf",
                             ":/veknative/fonts/VEKNativeSymbols-Bold.otf"}) {
      // The faces are stored uncompressed in the program's image: registered in place, the font
      // engines read them there (by name Qt would copy each face once and again per engine).
      QResource res(QString::fromLatin1(face));
      if (res.isValid() && res.compressionAlgorithm() == QResource::NoCompression && res.data()) {
        QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char*>(res.data()), qsizetype(res.size())));
      } else {
        QFontDatabase::addApplicationFont(QString::fromLatin1(face));
      }
    }
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    g_mono_family = fixed.family();
    if (g_mono_family.isEmpty()) g_mono_family = QStringLiteral("DejaVu Sans Mono");
  });
}

std::vector<std::string> default_font_families() {
  std::vector<std::string> families{"Inter"};
  families.insert(families.end(), std::begin(kFallbackFamilies), std::end(kFallbackFamilies));
  return families;
}

QFont qt_font(const Font& font, float size_px) {
  ensure_fonts();
  QFont f;
  QStringList families;
  switch (font.family) {
    case Font::Family::Default:
      families << QStringLiteral("Inter");
      break;
    case Font::Family::Monospace:
      families << g_mono_family << QStringLiteral("DejaVu Sans Mono");
      break;
    case Font::Family::Named:
      families << to_qstring(font.name) << QStringLiteral("Inter");
      break;
  }
  for (const char* fallback : kFallbackFamilies) families << QString::fromLatin1(fallback);
  f.setFamilies(families);
  f.setWeight(QFont::Weight(std::clamp(font.weight, 100, 900)));
  f.setStyle(QFont::StyleNormal);
  f.setStretch(QFont::Unstretched);
  f.setPixelSize(std::max(1, int(std::lround(size_px))));
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

}  // namespace veknative::toolkit
