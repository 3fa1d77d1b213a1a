#include "cast/convert.hpp"

#include <algorithm>
#include <chrono>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include <sys/stat.h>

#include "base/atomic_file.hpp"
#include "base/fixed_texts.hpp"
#include "base/process.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "cast/store_file.hpp"
#include "picture/picture.hpp"

namespace veknative::cast {

namespace {

struct KindRow {
  FileKind kind;
  std::array<std::string_view, 11> exts;
};
constexpr std::array<KindRow, 7> kKindTable = {{
    {FileKind::Image, {"png", "jpg", "jpeg", "webp", "gif", "bmp", "tif", "tiff"}},
    {FileKind::Pdf, {"pdf"}},
    {FileKind::Office, {"doc", "docx", "odt", "rtf", "xls", "xlsx", "ods", "ppt", "pptx", "odp"}},
    {FileKind::Markdown, {"md", "markdown", "mdown", "mkd"}},
    {FileKind::Text, {"txt", "log", "csv", "tsv", "json", "yaml", "yml", "toml", "ini", "conf"}},
    {FileKind::Audio, {"mp3", "m4a", "aac", "wav", "flac", "ogg", "oga", "opus", "wma"}},
    {FileKind::Video, {"mp4", "m4v", "mov", "webm", "mkv", "avi", "wmv", "flv", "ts", "mpg", "mpeg"}},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 43> kMimeTable = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"pdf", "application/pdf"},
    {"md", "text/markdown"},
    {"markdown", "text/markdown"},
    {"mdown", "text/markdown"},
    {"mkd", "text/markdown"},
    {"txt", "text/plain"},
    {"log", "text/plain"},
    {"csv", "text/csv"},
    {"tsv", "text/tab-separated-values"},
    {"json", "application/json"},
    {"yaml", "text/yaml"},
    {"yml", "text/yaml"},
    {"toml", "text/x-toml"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"wav", "audio/wav"},
    {"flac", "audio/flac"},
    {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},
    {"opus", "audio/opus"},
    {"wma", "audio/x-ms-wma"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"mkv", "video/x-matroska"},
    {"avi", "video/x-msvideo"},
    {"wmv", "video/x-ms-wmv"},
    {"flv", "video/x-flv"},
    {"ts", "video/mp2t"},
    {"mpg", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"", ""},
    {"", ""},
}};

IngestError convert_fail(IngestErrorKind kind, IngestProblem problem, std::string detail = {}) {
  return IngestError{kind, problem, {}, std::move(detail)};
}
IngestError conversion_failed(IngestProblem problem, std::string detail = {}) {
  return convert_fail(IngestErrorKind::ConversionFailed, problem, std::move(detail));
}
IngestError corrupt(IngestProblem problem, std::string detail = {}) {
  return convert_fail(IngestErrorKind::Corrupt, problem, std::move(detail));
}
IngestError work_files(std::string step) { return conversion_failed(IngestProblem::WorkFiles, std::move(step)); }

// --- pictures ---

std::string too_large(std::uint64_t w, std::uint64_t h) {
  return fmt::format("{} x {} pixels need more than the {} MiB allowed", w, h, kPictureAllocationLimit >> 20);
}

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  double px = M_PI * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// One pass of a separable Lanczos-3 resampling along rows (`horizontal`) or columns, on
// premultiplied floats.
std::vector<float> resample(const std::vector<float>& src, std::uint32_t w, std::uint32_t h, std::uint32_t nw,
                            std::uint32_t nh, bool horizontal) {
  std::uint32_t from = horizontal ? w : h, to = horizontal ? nw : nh;
  double scale = static_cast<double>(to) / from;
  double support = scale < 1 ? 3.0 / scale : 3.0;
  double stretch = scale < 1 ? scale : 1.0;
  std::vector<float> dst(static_cast<std::size_t>(nw) * nh * 4);
  std::vector<double> weights;
  for (std::uint32_t o = 0; o < to; ++o) {
    double centre = (o + 0.5) / scale;
    auto first = static_cast<std::int64_t>(std::floor(centre - support));
    auto last = static_cast<std::int64_t>(std::ceil(centre + support));
    first = std::max<std::int64_t>(first, 0);
    last = std::min<std::int64_t>(last, from - 1);
    weights.assign(static_cast<std::size_t>(last - first + 1), 0.0);
    double sum = 0;
    for (std::int64_t i = first; i <= last; ++i) sum += weights[i - first] = lanczos3((i + 0.5 - centre) * stretch);
    if (sum == 0) sum = 1;
    std::uint32_t lines = horizontal ? nh : nw;
    for (std::uint32_t line = 0; line < lines; ++line) {
      double acc[4] = {0, 0, 0, 0};
      for (std::int64_t i = first; i <= last; ++i) {
        std::size_t at =
            horizontal ? (static_cast<std::size_t>(line) * w + i) * 4 : (static_cast<std::size_t>(i) * w + line) * 4;
        double wt = weights[i - first];
        for (int c = 0; c < 4; ++c) acc[c] += src[at + c] * wt;
      }
      std::size_t out =
          horizontal ? (static_cast<std::size_t>(line) * nw + o) * 4 : (static_cast<std::size_t>(o) * nw + line) * 4;
      for (int c = 0; c < 4; ++c) dst[out + c] = static_cast<float>(acc[c] / sum);
    }
  }
  return dst;
}

picture::Rgba fit_longer_side(const picture::Rgba& in, std::uint32_t limit) {
  std::uint32_t longer = std::max(in.width, in.height);
  if (longer <= limit) return in;
  float s = static_cast<float>(limit) / static_cast<float>(longer);
  auto scaled = [&](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(static_cast<float>(v) * s)));
  };
  std::uint32_t nw = scaled(in.width), nh = scaled(in.height);
  std::vector<float> f(in.pixels.size());
  for (std::size_t i = 0; i < in.pixels.size(); i += 4) {
    float a = in.pixels[i + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) f[i + c] = in.pixels[i + c] * a;
    f[i + 3] = in.pixels[i + 3];
  }
  auto wide = resample(f, in.width, in.height, nw, in.height, true);
  auto done = resample(wide, nw, in.height, nw, nh, false);
  picture::Rgba out{nw, nh, std::vector<std::uint8_t>(done.size())};
  for (std::size_t i = 0; i < done.size(); i += 4) {
    float a = std::clamp(done[i + 3], 0.0f, 255.0f);
    for (int c = 0; c < 3; ++c) {
      float v = a > 0 ? done[i + c] / (a / 255.0f) : 0.0f;
      out.pixels[i + c] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
    }
    out.pixels[i + 3] = static_cast<std::uint8_t>(std::lround(a));
  }
  return out;
}

// A PNG or JPEG picture's pixels, refused from its header when they would pass the allowance.
Result<picture::Rgba, std::string> decode_bounded(std::string_view bytes) {
  auto size = VEK_TRY(picture::picture_size(bytes));
  if (std::uint64_t(size.first) * size.second * 4 > kPictureAllocationLimit)
    return vek::wire::err(too_large(size.first, size.second));
  auto decoded = VEK_TRY(picture::decode_picture(bytes, kPictureAllocationLimit));
  return decoded;
}

// --- work folders and converters ---

struct WorkDir {
  std::filesystem::path path;
  WorkDir() = default;
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  ~WorkDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

Result<void, IngestError> make_work_dir(WorkDir& work, std::string_view tag, const ConvertOptions& o) {
  std::error_code ec;
  auto base = o.temp_dir.empty() ? std::filesystem::temp_directory_path(ec) : o.temp_dir;
  auto path = base / fmt::format("vek-cast-{}-{}", tag, random_hex32());
  std::filesystem::create_directories(path, ec);
  if (ec) return vek::wire::err(work_files(fmt::format("create {}", path.string())));
  ::chmod(path.c_str(), 0700);
  work.path = path;
  return {};
}

Result<void, IngestError> write_temp_media(const std::filesystem::path& path, std::string_view bytes) {
  if (int e = base::write_file_whole(path, bytes, false, 0600); e != 0)
    return vek::wire::err(work_files(e == ENOENT || e == EACCES ? fmt::format("create {}", path.string())
                                                                : std::string("write temp media")));
  return {};
}

std::string file_url(const std::filesystem::path& p) {
  std::string out = "file://";
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

Result<base::ProcessOutput, IngestError> run_tool(const char* tool, std::vector<std::string> args,
                                                  const std::filesystem::path& work, const ConvertOptions& o) {
  base::ProcessSpec spec;
  spec.program = tool;
  spec.args = std::move(args);
  spec.cwd = work;
  spec.in = base::Stdio::Null;
  // What a converter leaves running in its group (a helper of soffice, a renderer's child) ends
  // with it.
  spec.end_group_with_leader = true;
  auto out = base::run_process(spec, o.tool_limit);
  if (!out)
    return vek::wire::err(IngestError{IngestErrorKind::ConversionFailed, IngestProblem::ToolCannotStart, tool,
                                      std::strerror(out.error())});
  if (out->timed_out)
    return vek::wire::err(IngestError{IngestErrorKind::ConversionFailed,
                                      IngestProblem::ToolTimedOut,
                                      tool,
                                      {},
                                      static_cast<std::uint64_t>((o.tool_limit.count() + 999) / 1000)});
  return std::move(out).value();
}

Result<std::filesystem::path, IngestError> convert_office_to_pdf(const std::filesystem::path& work,
                                                                 const std::filesystem::path& input,
                                                                 const ConvertOptions& o) {
  // A profile of its own: an office session the user has open, or another conversion, neither
  // takes this run over nor blocks it.
  auto out = VEK_TRY(run_tool("soffice",
                              {"-env:UserInstallation=" + file_url(work / "profile"), "--headless", "--norestore",
                               "--convert-to", "pdf", "--outdir", work.string(), input.string()},
                              work, o));
  if (base::exit_code_of(out.status) != 0) return vek::wire::err(conversion_failed(IngestProblem::OfficeFailed));
  std::string stem = input.stem().string();
  auto pdf = work / ((stem.empty() ? std::string("input") : stem) + ".pdf");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(pdf, ec))
    return vek::wire::err(conversion_failed(IngestProblem::OfficeMadeNoPdf));
  return pdf;
}

Result<std::vector<PageImage>, IngestError> render_pdf_pages(const std::filesystem::path& work,
                                                             const std::filesystem::path& pdf, std::string_view title,
                                                             const ConvertOptions& o) {
  auto pages_dir = work / "pages";
  std::error_code ec;
  std::filesystem::create_directories(pages_dir, ec);
  auto out = VEK_TRY(run_tool("pdftoppm",
                              {"-png", "-r", "110", "-scale-to-x", "1920", "-scale-to-y", "-1", "-l", "200",
                               pdf.string(), (pages_dir / "page").string()},
                              work, o));
  if (base::exit_code_of(out.status) != 0) {
    std::string first = out.err.substr(0, out.err.find('\n'));
    if (!first.empty() && first.back() == '\r') first.pop_back();
    return vek::wire::err(conversion_failed(IngestProblem::PdfRenderFailed, first.empty() ? "pdftoppm" : first));
  }
  std::vector<std::filesystem::path> files;
  std::filesystem::directory_iterator it(pages_dir, ec), end;
  if (ec) return vek::wire::err(work_files("read pdf pages"));
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    if (base::ascii_lower(it->path().extension().string()) == ".png") files.push_back(it->path());
  }
  if (files.empty()) return vek::wire::err(corrupt(IngestProblem::PdfHasNoPages));
  std::sort(files.begin(), files.end());  // listing order is the system's; start from a fixed one
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    auto na = page_number_of(a), nb = page_number_of(b);
    if (na && nb) return *na < *nb;
    return na.has_value() && !nb.has_value();
  });
  std::vector<PageImage> pages;
  for (const auto& f : files) {
    auto bytes = read_store_bytes(f);
    if (!bytes || !bytes->has_value()) continue;
    PageImage p;
    p.title = fmt::format(fixed_texts::kTitledPageNumber, title, pages.size() + 1);
    p.ext = "png";
    p.bytes = std::move(**bytes);
    if (auto size = picture_size(p.bytes)) {
      p.width = size->first;
      p.height = size->second;
    }
    pages.push_back(std::move(p));
  }
  if (pages.empty()) return vek::wire::err(corrupt(IngestProblem::PdfHasNoPages));
  return pages;
}

IngestError needs(const char* tool) {
  return IngestError{IngestErrorKind::NeedsConverter, IngestProblem::MissingConverter, tool, {}};
}

}  // namespace

std::string file_extension(std::string_view name) {
  name = name.substr(0, name.find('?'));
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  return base::ascii_lower(name.substr(dot + 1));
}

FileKind cast_file_kind(std::string_view name) {
  std::string ext = file_extension(name);
  if (ext.empty()) return FileKind::Unsupported;
  for (const auto& row : kKindTable)
    for (auto e : row.exts)
      if (!e.empty() && e == ext) return row.kind;
  return FileKind::Unsupported;
}

std::string_view mime_for_name(std::string_view name) {
  std::string ext = file_extension(name);
  if (!ext.empty())
    for (const auto& [e, mime] : kMimeTable)
      if (!e.empty() && e == ext) return mime;
  return "application/octet-stream";
}

bool program_in_path(std::string_view program) {
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "";
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = path.find(':', start);
    std::string_view entry =
        path.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    std::filesystem::path candidate = entry.empty() ? std::filesystem::path(std::string(program))
                                                    : std::filesystem::path(std::string(entry)) / std::string(program);
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return true;
    if (colon == std::string_view::npos) return false;
    start = colon + 1;
  }
}

UploadClass classify_upload(std::string_view name) {
  switch (FileKind k = cast_file_kind(name)) {
    case FileKind::Image:
    case FileKind::Pdf:
    case FileKind::Office: return NeedsPages{k};
    case FileKind::Markdown:
    case FileKind::Text: return TextUpload{};
    case FileKind::Audio:
    case FileKind::Video: return MediaUpload{mime_for_name(name)};
    case FileKind::Unsupported: break;
  }
  return Unsupported{};
}

std::string title_from_file_name(std::string_view name) {
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) return std::string(name.substr(0, dot));
  return std::string(name);
}

std::string media_file_name(std::string_view name, DeckKind kind) {
  std::string stem;
  for (char c : title_from_file_name(name)) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) {
      stem += c;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      stem += '-';  // one dash per character, not per byte of it
    }
  }
  auto first = stem.find_first_not_of('-');
  stem = first == std::string::npos ? std::string() : stem.substr(first, stem.find_last_not_of('-') - first + 1);
  if (stem.empty()) stem = kind == DeckKind::Audio ? "audio" : "video";
  std::string ext = file_extension(name);
  return stem + "." + (ext.empty() ? "bin" : ext);
}

std::optional<std::uint32_t> page_number_of(const std::filesystem::path& path) {
  std::string stem = base::utf8_lossy(path.stem().string());
  auto dash = stem.rfind('-');
  if (dash == std::string::npos) return std::nullopt;
  std::string_view digits(stem);
  digits.remove_prefix(dash + 1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

Result<PageImage, IngestError> picture_page(std::string_view bytes, std::string_view title) {
  auto format = picture_format(bytes);
  Result<picture::Rgba, std::string> decoded =
      format == "png" || format == "jpg"
          ? decode_bounded(bytes)
          : Result<picture::Rgba, std::string>(vek::wire::err(std::string("unsupported picture format")));
  if (!decoded) return vek::wire::err(corrupt(IngestProblem::PictureUnreadable, decoded.error()));
  picture::Rgba fitted = fit_longer_side(decoded.value(), 1920);
  auto png = picture::encode_png(fitted);
  if (!png) return vek::wire::err(conversion_failed(IngestProblem::PictureEncodeFailed, png.error()));
  return PageImage{std::string(title), "png", std::move(png).value(), fitted.width, fitted.height};
}

Result<IngestedUpload, IngestError> convert_document(std::string_view name, std::string bytes,
                                                     std::optional<std::string> title, const ConvertOptions& options) {
  if (bytes.empty()) return vek::wire::err(corrupt(IngestProblem::EmptyFile));
  if (bytes.size() > kMaxUploadBytes)
    return vek::wire::err(
        IngestError{IngestErrorKind::Unsupported, IngestProblem::TooLarge, {}, {}, kMaxUploadBytes >> 20});
  std::string_view display = name.substr(0, name.find('?'));
  if (auto slash = display.rfind('/'); slash != std::string_view::npos) display.remove_prefix(slash + 1);
  std::string shown(base::trim_unicode(display));
  if (shown.empty()) shown = fixed_texts::kCastResource;
  IngestedUpload up;
  std::string given = title ? std::string(base::trim_unicode(*title)) : std::string();
  up.title = given.empty() ? title_from_file_name(shown) : given;

  UploadClass cls = classify_upload(shown);
  if (std::holds_alternative<Unsupported>(cls))
    return vek::wire::err(convert_fail(IngestErrorKind::Unsupported, IngestProblem::UnsupportedType));

  if (std::holds_alternative<TextUpload>(cls)) {
    std::string text = base::utf8_lossy(bytes);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    if (base::trim_unicode(text).empty()) return vek::wire::err(corrupt(IngestProblem::NoText));
    std::string ext = file_extension(shown);
    if (cast_file_kind(shown) != FileKind::Markdown && ext != "txt" && ext != "log")
      text = "```" + ext + "\n" + text + "\n```";
    up.text = std::move(text);
    up.kind = DeckKind::Document;
    return up;
  }

  if (auto* m = std::get_if<MediaUpload>(&cls)) {
    DeckKind kind = cast_file_kind(shown) == FileKind::Audio ? DeckKind::Audio : DeckKind::Video;
    up.media = UploadMedia{"media/" + media_file_name(shown, kind), std::move(bytes), std::string(m->mime), kind};
    up.kind = kind;
    return up;
  }

  FileKind kind = std::get<NeedsPages>(cls).kind;
  if (kind == FileKind::Image) {
    auto page = VEK_TRY(picture_page(bytes, up.title));
    up.pages.push_back(std::move(page));
    up.kind = DeckKind::Image;
    return up;
  }

  // Every run of a converter ends by the time the whole conversion may take.
  const auto ends_by = std::chrono::steady_clock::now() + options.total_limit;
  const auto next_run = [&] {
    ConvertOptions run = options;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ends_by - std::chrono::steady_clock::now());
    run.tool_limit = std::min(std::max(left, std::chrono::milliseconds(1)), options.tool_limit);
    return run;
  };
  WorkDir work;  // removed on every way out of here
  std::filesystem::path pdf;
  if (kind == FileKind::Pdf) {
    if (!program_in_path("pdftoppm")) return vek::wire::err(needs("pdftoppm"));
    VEK_TRY(make_work_dir(work, "pdf", options));
    pdf = work.path / "input.pdf";
    VEK_TRY(write_temp_media(pdf, bytes));
  } else {
    if (!program_in_path("soffice")) return vek::wire::err(needs("soffice"));
    VEK_TRY(make_work_dir(work, "office", options));
    auto input = work.path / media_file_name(shown, DeckKind::Document);
    VEK_TRY(write_temp_media(input, bytes));
    auto made_pdf = VEK_TRY(convert_office_to_pdf(work.path, input, next_run()));
    pdf = std::move(made_pdf);
    if (!program_in_path("pdftoppm")) return vek::wire::err(needs("pdftoppm"));
  }
  auto pages = VEK_TRY(render_pdf_pages(work.path, pdf, up.title, next_run()));
  up.pages = std::move(pages);
  up.kind = DeckKind::Document;
  return up;
}

}  // namespace veknative::cast
