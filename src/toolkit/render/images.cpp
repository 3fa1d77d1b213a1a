// Decoded raster images and SVG documents, and where a picture goes within a rectangle.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "toolkit/render/render.hpp"

namespace veknative::toolkit {

namespace {

std::atomic<std::uint64_t> g_next_handle_id{1};

// What a handle is read from: a file's path, or the encoded bytes themselves, which are let go
// once read.
struct Encoded {
  std::uint64_t id = g_next_handle_id++;
  std::string path;
  std::vector<std::uint8_t> bytes;
  std::once_flag once;

  // Runs `read` the first time any thread asks, then lets the bytes go.
  template <class Read>
  void read_once(Read&& read) {
    std::call_once(once, [&] {
      read();
      std::vector<std::uint8_t>().swap(bytes);
    });
  }
};

// The format a picture's first bytes name, for the common formats whose signature leaves no doubt;
// empty for the rest. Told to the reader with its own guessing off, it decodes with that format's
// handler alone: PNG with the one built into Qt, JPEG, GIF and WebP with their plugin. A reader that
// guesses asks every image plugin whether it can read the data, even with the format given, which
// loads all of them and the libraries they bring (TIFF, MNG, colour management, ...) for the
// window's first picture, its icon.
QByteArray signature_format(QIODevice& device) {
  const QByteArray head = device.peek(12);
  if (head.startsWith("\x89PNG\r\n\x1a\n")) return "png";
  if (head.startsWith("\xff\xd8\xff")) return "jpeg";
  if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) return "gif";
  if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") return "webp";
  return {};
}

template <class Data>
std::shared_ptr<Data> encoded(std::string path, std::vector<std::uint8_t> bytes) {
  auto d = std::make_shared<Data>();
  d->path = std::move(path);
  d->bytes = std::move(bytes);
  return d;
}

}  // namespace

struct ImageHandle::Data : Encoded {
  QImage image;
  std::atomic<bool> kept{false};  // `image` is the decoded picture, the source let go
  void decode() {
    read_once([this] {
      if (image.isNull()) image = read();
      kept.store(true, std::memory_order_release);
    });
  }
  // The picture decoded from the source, premultiplied; null when it does not decode.
  QImage read() const {
    QImageReader reader;
    QBuffer buffer;
    QFile file;
    if (!path.empty()) {
      file.setFileName(QString::fromStdString(path));
      if (!file.open(QIODevice::ReadOnly)) return {};
      reader.setDevice(&file);
    } else {
      buffer.setData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
      buffer.open(QIODevice::ReadOnly);
      reader.setDevice(&buffer);
    }
    if (QByteArray format = signature_format(*reader.device()); !format.isEmpty()) {
      reader.setFormat(format);
      reader.setAutoDetectImageFormat(false);
    }
    reader.setAutoTransform(true);
    QImage img;
    if (!reader.read(&img)) return {};
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
};

ImageHandle ImageHandle::from_path(std::string path) {
  ImageHandle h;
  h.d_ = encoded<Data>(std::move(path), {});
  return h;
}
ImageHandle ImageHandle::from_bytes(std::vector<std::uint8_t> encoded_bytes) {
  ImageHandle h;
  h.d_ = encoded<Data>({}, std::move(encoded_bytes));
  return h;
}
ImageHandle ImageHandle::from_rgba(int width, int height, std::vector<std::uint8_t> rgba) {
  ImageHandle h;
  h.d_ = encoded<Data>({}, {});
  if (width > 0 && height > 0 && rgba.size() >= std::size_t(width) * std::size_t(height) * 4) {
    QImage img(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888);
    h.d_->image = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  h.d_->decode();
  return h;
}
std::uint64_t ImageHandle::id() const { return d_ ? d_->id : 0; }
bool ImageHandle::valid() const { return image() != nullptr; }
std::optional<Size> ImageHandle::natural_size() const {
  const QImage* img = image();
  if (!img) return std::nullopt;
  return Size{float(img->width()), float(img->height())};
}
const QImage* ImageHandle::image() const {
  if (!d_) return nullptr;
  d_->decode();
  return d_->image.isNull() ? nullptr : &d_->image;
}
QImage ImageHandle::decoded() const {
  if (!d_) return {};
  if (d_->kept.load(std::memory_order_acquire) || (d_->path.empty() && d_->bytes.empty())) return d_->image;
  return d_->read();
}

struct SvgHandle::Data : Encoded {
  std::unique_ptr<QSvgRenderer> renderer;
  std::mutex mutex;
  std::map<std::pair<int, int>, QImage> rasters;
  void load() {
    read_once([this] {
      auto r = std::make_unique<QSvgRenderer>();
      bool ok = !path.empty()
                    ? r->load(QString::fromStdString(path))
                    : r->load(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
      if (ok && r->isValid()) renderer = std::move(r);
    });
  }
};

SvgHandle SvgHandle::from_path(std::string path) {
  SvgHandle h;
  h.d_ = encoded<Data>(std::move(path), {});
  return h;
}
SvgHandle SvgHandle::from_bytes(std::vector<std::uint8_t> data) {
  SvgHandle h;
  h.d_ = encoded<Data>({}, std::move(data));
  return h;
}
std::uint64_t SvgHandle::id() const { return d_ ? d_->id : 0; }
bool SvgHandle::valid() const {
  if (!d_) return false;
  d_->load();
  return d_->renderer != nullptr;
}
std::optional<Size> SvgHandle::natural_size() const {
  if (!valid()) return std::nullopt;
  QSizeF s = d_->renderer->defaultSize();
  if (s.isEmpty()) s = d_->renderer->viewBoxF().size();
  return Size{float(s.width()), float(s.height())};
}
const QImage* SvgHandle::raster(int w, int h) const {
  if (!valid() || w <= 0 || h <= 0 || w > 16384 || h > 16384) return nullptr;
  std::lock_guard lock(d_->mutex);
  auto key = std::make_pair(w, h);
  auto it = d_->rasters.find(key);
  if (it != d_->rasters.end()) return &it->second;
  if (d_->rasters.size() > 8) d_->rasters.clear();
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    d_->renderer->render(&p, QRectF(0, 0, w, h));
  }
  return &d_->rasters.emplace(key, std::move(img)).first->second;
}

Rect fit_rect(Size natural, const Rect& b, ContentFit fit) {
  if (natural.width <= 0 || natural.height <= 0) return b;
  switch (fit) {
    case ContentFit::Fill: return b;
    case ContentFit::None:
      return {b.x + (b.width - natural.width) / 2, b.y + (b.height - natural.height) / 2, natural.width,
              natural.height};
    case ContentFit::FillWidth: {
      float h = b.width * natural.height / natural.width;
      return {b.x, b.y + (b.height - h) / 2, b.width, h};
    }
    case ContentFit::Contain:
    default: {
      float s = std::min(b.width / natural.width, b.height / natural.height);
      float w = natural.width * s, h = natural.height * s;
      return {b.x + (b.width - w) / 2, b.y + (b.height - h) / 2, w, h};
    }
  }
}

}  // namespace veknative::toolkit
