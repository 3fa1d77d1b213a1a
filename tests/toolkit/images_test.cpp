// Pictures read from their encoded bytes or a file: the common formats decode, told by their first
// bytes, and a PNG, the window icon's format, decodes without loading Qt's image plugins.
#include <gtest/gtest.h>

#include <link.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "harness.hpp"
#include "toolkit/render/render.hpp"

using namespace veknative::toolkit;

namespace {

// Two pixels, red then blue.
const std::vector<std::uint8_t> kTwoPixelPng{
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
    0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0xff, 0x01, 0x0f, 0xf9, 0x03,
    0xfd, 0x85, 0x11, 0x99, 0x76, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// One red pixel; Qt writes no GIF.
const QByteArray kRedPixelGif = QByteArray::fromBase64("R0lGODlhAQABAIAAAP8AAAAAACwAAAAAAQABAAACAkQBADs=");

int image_plugins_loaded() {
  int count = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* n) {
        if (info->dlpi_name && std::string(info->dlpi_name).find("/imageformats/") != std::string::npos)
          ++*static_cast<int*>(n);
        return 0;
      },
      &count);
  return count;
}

std::vector<std::uint8_t> bytes_of(const QByteArray& a) { return {a.begin(), a.end()}; }

// Red on the left half, blue on the right.
QByteArray encoded_halves(const char* format) {
  QImage img(16, 8, QImage::Format_RGB32);
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 8; ++y) img.setPixel(x, y, x < 8 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, format, 95);
  return out;
}

bool reddish(QRgb c) { return qRed(c) > 200 && qBlue(c) < 60; }
bool bluish(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60; }

}  // namespace

TEST(EncodedImages, APngDecodesWithoutLoadingTheImagePlugins) {
  test_app();
  if (image_plugins_loaded() > 0) GTEST_SKIP() << "another test of this process loaded the image plugins";
  ImageHandle png = ImageHandle::from_bytes(kTwoPixelPng);
  ASSERT_TRUE(png.valid());
  EXPECT_EQ(png.image()->size(), QSize(2, 1));
  EXPECT_TRUE(reddish(png.image()->pixel(0, 0)));
  EXPECT_TRUE(bluish(png.image()->pixel(1, 0)));
  EXPECT_EQ(image_plugins_loaded(), 0);
}

TEST(EncodedImages, EachFormatDecodesFromBytesAndFromAFileWithoutItsSuffix) {
  test_app();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // BMP has no signature the reader is told of: it is found by the reader's own guess.
  for (const char* format : {"PNG", "JPEG", "WEBP", "BMP"}) {
    SCOPED_TRACE(format);
    const QByteArray data = encoded_halves(format);
    ASSERT_FALSE(data.isEmpty());
    QFile file(dir.filePath(QString::fromLatin1(format) + "-picture"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    for (const ImageHandle& h : {ImageHandle::from_bytes(bytes_of(data)), ImageHandle::from_path(file.fileName().toStdString())}) {
      ASSERT_TRUE(h.valid());
      EXPECT_EQ(h.image()->size(), QSize(16, 8));
      EXPECT_TRUE(reddish(h.image()->pixel(2, 4)));
      EXPECT_TRUE(bluish(h.image()->pixel(13, 4)));
    }
  }
  ImageHandle gif = ImageHandle::from_bytes(bytes_of(kRedPixelGif));
  ASSERT_TRUE(gif.valid());
  EXPECT_EQ(gif.image()->size(), QSize(1, 1));
  EXPECT_TRUE(reddish(gif.image()->pixel(0, 0)));
  // A PNG's signature over data that is not one stays unreadable.
  std::vector<std::uint8_t> cut(kTwoPixelPng.begin(), kTwoPixelPng.begin() + 20);
  EXPECT_FALSE(ImageHandle::from_bytes(cut).valid());
}

// A picture decoded for handing on once (the window's icon) is decoded again on each ask, the
// handle keeping only its bytes: it decodes on later asks, and to its first image() as well.
TEST(EncodedImages, APictureDecodedToHandOnIsNotKeptAndDecodesAgain) {
  test_app();
  const ImageHandle png = ImageHandle::from_bytes(kTwoPixelPng);
  for (int ask = 0; ask < 2; ++ask) {
    const QImage got = png.decoded();
    ASSERT_EQ(got.size(), QSize(2, 1)) << "ask " << ask;
    EXPECT_EQ(got.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(got.pixel(1, 0), qRgb(0, 0, 255));
  }
  ASSERT_NE(png.image(), nullptr);
  EXPECT_EQ(png.decoded(), *png.image()) << "once kept, the kept picture";
  EXPECT_TRUE(ImageHandle::from_bytes({0x89, 'P', 'N', 'G', 1, 2}).decoded().isNull());
  EXPECT_TRUE(ImageHandle().decoded().isNull());
  const ImageHandle pixels = ImageHandle::from_rgba(1, 1, {10, 20, 30, 255});
  EXPECT_EQ(pixels.decoded().pixel(0, 0), qRgb(10, 20, 30));
}
