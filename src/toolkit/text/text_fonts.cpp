// The embedded faces and the toolkit's fonts as Qt fonts, and the UTF-8 <-> QString helpers.
#include <QFont>
#include <QFontDatabase>
#include <QResource>
#include <QString>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "toolkit/text/embedded_faces.hpp"
#include "toolkit/text/text.hpp"
#include "vek/sys/hex.hpp"

static void init_toolkit_resources() { Q_INIT_RESOURCE(toolkit_fonts); }

namespace veknative::toolkit {

QString to_qstring(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }
std::string from_qstring(const QString& s) {
  QByteArray b = s.toUtf8();
  return std::string(b.constData(), std::size_t(b.size()));
}

namespace {

std::once_flag g_fonts_once;
QString g_mono_family;

constexpr detail::EmbeddedFace kInterFaces[] = {
#include "embedded_faces.inc"
};
constexpr const char* kSymbolFaces[] = {":/veknative/fonts/VEKNativeSymbols-Regular.otf",
                                        ":/veknative/fonts/VEKNativeSymbols-Bold.otf"};

// The files fontconfig offers for a family (the ones Qt's font database will see).
std::vector<std::string> system_files_of(const char* family) {
  std::vector<std::string> files;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  if (pattern && objects && FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family))) {
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file)
          files.emplace_back(reinterpret_cast<const char*>(file));
      }
      FcFontSetDestroy(set);
    }
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  return files;
}

void register_face(const char* face) {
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

}  // namespace

namespace detail {

bool file_has_face(const std::string& path, const EmbeddedFace& face) {
  std::error_code error;
  if (std::filesystem::file_size(path, error) != face.size || error) return false;
  const std::size_t length = face.directory_hex.size() / 2;
  std::string head(length, '\0');
  std::ifstream in(path, std::ios::binary);
  if (!in.read(head.data(), std::streamsize(length))) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(head[i]);
    if (face.directory_hex[2 * i] != vek::sys::kHexDigits[byte >> 4] ||
        face.directory_hex[2 * i + 1] != vek::sys::kHexDigits[byte & 15])
      return false;
  }
  return true;
}

std::vector<const char*> faces_to_register(const std::vector<std::string>& system_files) {
  // Each file's size read once; only a file of a face's size has its directory read.
  bool held[std::size(kInterFaces)] = {};
  for (const std::string& file : system_files) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) continue;
    for (std::size_t i = 0; i < std::size(kInterFaces); ++i)
      if (!held[i] && kInterFaces[i].size == size && file_has_face(file, kInterFaces[i])) held[i] = true;
  }
  std::vector<const char*> faces;
  for (std::size_t i = 0; i < std::size(kInterFaces); ++i)
    if (!held[i]) faces.push_back(kInterFaces[i].resource);
  faces.insert(faces.end(), std::begin(kSymbolFaces), std::end(kSymbolFaces));
  return faces;
}

std::span<const EmbeddedFace> embedded_inter_faces() { return kInterFaces; }

}  // namespace detail

// The symbol faces' family: the characters the interface draws in every language that Inter
// lacks, tried right after the text's own family so that they never load a system CJK face.
constexpr const char* kSymbolFamily = "VEKNative Symbols";
// Tried after a text's own family, in order: the symbol faces, then the system CJK faces.
constexpr const char* kFallbackFamilies[] = {kSymbolFamily, "Microsoft YaHei UI", "Noto Sans CJK SC"};

namespace {

// An Inter face the system holds byte for byte is not registered again: Qt's font database sees
// the system's file already and maps it where it picks it, and the embedded copy, read through on
// registration, stayed resident beside it for the run. Asking fontconfig reads its configuration
// and caches first (milliseconds), which FontsAhead lets run beside the display's setup.
std::vector<const char*> look_up_faces() { return detail::faces_to_register(system_files_of("Inter")); }

std::mutex g_lookup_mutex;
std::optional<std::shared_future<std::vector<const char*>>> g_lookup;
bool g_lookup_taken = false;

std::vector<const char*> take_looked_up_faces() {
  std::unique_lock lock(g_lookup_mutex);
  g_lookup_taken = true;
  if (g_lookup) {
    const std::shared_future<std::vector<const char*>> faces = *g_lookup;
    lock.unlock();
    return faces.get();
  }
  lock.unlock();
  return look_up_faces();
}

}  // namespace

struct FontsAhead::Impl {
  std::promise<std::vector<const char*>> faces;
  std::mutex mutex;
  std::condition_variable told;
  enum class Next { Wait, Fill, End } next = Next::Wait;
  std::thread thread;

  void run() {
    try {
      faces.set_value(look_up_faces());
    } catch (...) {
      faces.set_exception(std::current_exception());
      return;
    }
    {
      std::unique_lock lock(mutex);
      told.wait(lock, [this] { return next != Next::Wait; });
      if (next == Next::End) return;
    }
    ensure_fonts();
    // The first text laid out fills Qt's font database from the system's fonts (a listing of every
    // font and its registration, milliseconds); filled here, the window's thread finds it done.
    (void)QFontDatabase::families();
  }
};

FontsAhead::FontsAhead() {
  std::lock_guard lock(g_lookup_mutex);
  if (g_lookup || g_lookup_taken) return;
  auto impl = std::make_unique<Impl>();
  std::shared_future<std::vector<const char*>> faces = impl->faces.get_future().share();
  try {
    impl->thread = std::thread([state = impl.get()] { state->run(); });
  } catch (const std::system_error&) {
    return;  // no thread to be had: ensure_fonts() looks them up itself
  }
  g_lookup = std::move(faces);
  impl_ = std::move(impl);
}

FontsAhead::~FontsAhead() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->next == Impl::Next::Wait) impl_->next = Impl::Next::End;
  }
  impl_->told.notify_one();
  impl_->thread.join();
}

void FontsAhead::application_made() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->next == Impl::Next::Wait) impl_->next = Impl::Next::Fill;
  }
  impl_->told.notify_one();
}

void ensure_fonts() {
  std::call_once(g_fonts_once, [] {
    init_toolkit_resources();
    for (const char* face : take_looked_up_faces()) register_face(face);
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
    case Font::Family::Default: families << QStringLiteral("Inter"); break;
    case Font::Family::Monospace: families << g_mono_family << QStringLiteral("DejaVu Sans Mono"); break;
    case Font::Family::Named: families << to_qstring(font.name) << QStringLiteral("Inter"); break;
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
