#include "toolkit/runtime/clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QThread>
#include <QUrl>

#include <cstring>

#include "toolkit/text/text.hpp"

namespace veknative::toolkit::clipboard {

namespace {
template <class F>
void on_gui_thread(F&& f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QThread::currentThread() == app->thread()) {
    f();
  } else {
    QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::BlockingQueuedConnection);
  }
}
bool available() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }
}  // namespace

std::optional<std::string> read_text() {
  if (!available()) return std::nullopt;
  QString text;
  on_gui_thread([&] { text = QGuiApplication::clipboard()->text(); });
  if (text.isEmpty()) return std::nullopt;
  return from_qstring(text);
}

void write_text(const std::string& text) {
  if (!available()) return;
  QString q = to_qstring(text);
  on_gui_thread([&] { QGuiApplication::clipboard()->setText(q); });
}

std::optional<ImageHandle> read_image() {
  if (!available()) return std::nullopt;
  QImage img;
  on_gui_thread([&] { img = QGuiApplication::clipboard()->image(); });
  if (img.isNull()) return std::nullopt;
  img = img.convertToFormat(QImage::Format_RGBA8888);
  std::vector<std::uint8_t> px(std::size_t(img.width()) * std::size_t(img.height()) * 4);
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(px.data() + std::size_t(y) * std::size_t(img.width()) * 4, img.constScanLine(y),
                std::size_t(img.width()) * 4);
  return ImageHandle::from_rgba(img.width(), img.height(), std::move(px));
}

void write_image(const ImageHandle& image) {
  const QImage* img = image.image();
  if (!img || !available()) return;
  QImage copy = img->copy();
  on_gui_thread([&] { QGuiApplication::clipboard()->setImage(copy); });
}

std::vector<std::string> read_files() {
  std::vector<std::string> out;
  if (!available()) return out;
  QList<QUrl> urls;
  on_gui_thread([&] {
    if (const QMimeData* md = QGuiApplication::clipboard()->mimeData()) urls = md->urls();
  });
  for (const QUrl& u : urls)
    if (u.isLocalFile()) out.push_back(from_qstring(u.toLocalFile()));
  return out;
}

}  // namespace veknative::toolkit::clipboard
