// A picture as the bytes of a PNG file, for tests and benchmarks that hand pictures to a store or
// a server.
#pragma once

#include <QBuffer>
#include <QImage>

#include <string>

namespace vektest {

inline std::string png_bytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  image.save(&buf, "PNG");
  return bytes.toStdString();
}

// A `w` x `h` picture of one colour.
inline std::string png_bytes(int w, int h, QColor fill) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(fill);
  return png_bytes(img);
}

}  // namespace vektest
