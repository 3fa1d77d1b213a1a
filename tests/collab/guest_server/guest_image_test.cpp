// Guests' pictures re-encoded: the byte budget, the pixel limit on the header, the steps of the
// longest side, transparency onto white, and what broken or foreign files are told.
#include <gtest/gtest.h>

#include <random>

#include <webp/encode.h>

#include "collab/guest_server/guest_image.hpp"
#include "picture/picture.hpp"

using namespace veknative;
using namespace veknative::collab;

namespace {

picture::Rgba noise(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  picture::Rgba p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  std::mt19937 gen(7);
  for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = (i % 4 == 3) ? alpha : static_cast<std::uint8_t>(gen());
  return p;
}

std::string png(const picture::Rgba& p) { return *picture::encode_png(p, true); }

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// A small PNG whose header claims another size (a file that would cost far more to decode).
std::string png_claiming(std::uint32_t w, std::uint32_t h) {
  std::string s = png(noise(1, 1));
  put_be32(s, 16, w);  // IHDR data starts after the signature (8), length (4) and type (4)
  put_be32(s, 20, h);
  put_be32(s, 29, crc32(std::string_view(s).substr(12, 17)));
  return s;
}

// A JPEG whose frame header claims another size, its data left as it was.
std::string jpeg_claiming(std::string jpeg, std::uint16_t w, std::uint16_t h) {
  const std::size_t sof = jpeg.find("\xFF\xC0");
  if (sof == std::string::npos) return {};
  for (auto [at, v] : {std::pair{sof + 5, h}, std::pair{sof + 7, w}}) {
    jpeg[at] = static_cast<char>(v >> 8);
    jpeg[at + 1] = static_cast<char>(v & 0xFF);
  }
  return jpeg;
}

std::string webp(const picture::Rgba& p) {
  std::uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeRGBA(p.pixels.data(), static_cast<int>(p.width), static_cast<int>(p.height),
                                       static_cast<int>(p.width) * 4, 80, &out);
  std::string s(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return s;
}

std::string failure(std::string_view bytes, std::uint64_t limit = 204800) {
  auto r = compress_guest_image(bytes, limit);
  return r ? std::string("ok") : r.error().text();
}

}  // namespace

TEST(GuestImage, RefusalsTellWhy) {
  const std::string small = png(noise(8, 8));
  const std::string w = webp(noise(64, 64));
  struct Case {
    std::string name, bytes, starts_with;
  } cases[] = {
      {"empty", "", "image is empty"},
      {"not a picture", "hello, world", "decode image: "},
      {"animated GIF", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13), "decode image: "},
      {"one pixel past the limit", png_claiming(8001, 5000), "image has 40005000 pixels, over the limit"},
      {"a bomb's header", png_claiming(20000, 20000), "image has 400000000 pixels, over the limit"},
      {"exactly the limit is decoded (and this one's data is short)", png_claiming(8000, 5000), "decode image: "},
      {"truncated PNG", small.substr(0, small.size() - 20), "decode image: "},
      {"truncated WebP", w.substr(0, w.size() / 2), "decode image: "},
  };
  for (const auto& c : cases) {
    const std::string text = failure(c.bytes);
    EXPECT_TRUE(text.starts_with(c.starts_with)) << c.name << ": " << text;
  }
  EXPECT_EQ(failure(small, 10), "cannot compress image under the limit");
  EXPECT_EQ(failure(w), "ok");
}

// A picture's data must hold the pixels its header claims: a file too short for its size is refused
// before its pixels are allocated, and a JPEG whose data ends inside its picture (or is corrupt) is
// refused where it ends, not filled in grey and re-encoded whole. A JPEG that only lacks its last
// marker, and a picture that compresses very well, are taken.
TEST(GuestImage, PixelsTheDataDoesNotHoldAreNotDecoded) {
  const std::string noisy = *picture::encode_jpeg(noise(64, 64), 85);
  const std::string white = *picture::encode_jpeg(picture::Rgba{1, 1, std::vector<std::uint8_t>(4, 255)}, 85);
  picture::Rgba flat{2000, 2000, std::vector<std::uint8_t>(std::size_t{2000} * 2000 * 4, 200)};
  const std::string too_short = "decode image: the picture's data is too short for its size";
  struct Case {
    std::string name, bytes, outcome;
  } cases[] = {
      {"a PNG's header claiming 4000 x 3000 over one pixel's data", png_claiming(4000, 3000), too_short},
      {"a JPEG's header claiming 4000 x 3000 over one pixel's data", jpeg_claiming(white, 4000, 3000), too_short},
      {"a JPEG's header claiming 24 x 45840 over 64 x 64 pixels' data", jpeg_claiming(noisy, 24, 45840),
       "decode image: Corrupt JPEG data: premature end of data segment"},
      {"a JPEG cut in the middle of its data", noisy.substr(0, noisy.size() / 2),
       "decode image: Corrupt JPEG data: premature end of data segment"},
      {"a JPEG without its end marker", noisy.substr(0, noisy.size() - 2), "ok"},
      {"a flat 2000 x 2000 JPEG", *picture::encode_jpeg(flat, 40), "ok"},
      {"a flat 2000 x 2000 PNG", png(flat), "ok"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    EXPECT_EQ(failure(c.bytes), c.outcome) << c.name;
  }
}

TEST(GuestImage, LongestSideStepsAndBudget) {
  struct Case {
    std::uint32_t w, h;
    std::uint32_t out_w, out_h;
  } cases[] = {
      {4000, 1000, 2048, 512},
      {10000, 3, 2048, 1},
      {3, 10000, 1, 2048},
      {500, 400, 500, 400},
  };
  for (const auto& c : cases) {
    auto r = compress_guest_image(png(noise(c.w, c.h)), 2'097'152);
    ASSERT_TRUE(r) << c.w << "x" << c.h << ": " << r.error().text();
    EXPECT_EQ(r->width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(r->height, c.out_h) << c.w << "x" << c.h;
    EXPECT_EQ(r->media_type, "image/jpeg");
    EXPECT_EQ(static_cast<unsigned char>(r->bytes[0]), 0xFF);
    auto size = picture::picture_size(r->bytes);
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, std::make_pair(c.out_w, c.out_h));
  }
  // A budget the picture's own size misses even at the lowest quality: it comes out at 480 × 384,
  // within the budget.
  const auto source = noise(500, 400);
  const std::string own = *picture::encode_jpeg(source, 40);
  auto r = compress_guest_image(png(source), own.size() - 1);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(std::make_pair(r->width, r->height), std::make_pair(480u, 384u));
  EXPECT_LE(r->bytes.size(), own.size() - 1);
  // A budget exactly as long as the first attempt takes that attempt.
  const std::string first = *picture::encode_jpeg(source, 85);
  auto exact = compress_guest_image(png(source), first.size());
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->bytes, first);
}

TEST(GuestImage, TransparencyComesOutWhite) {
  struct Pixel {
    std::uint8_t in[4], out[3];
  } table[] = {
      {{10, 20, 30, 255}, {10, 20, 30}},
      {{10, 20, 30, 0}, {255, 255, 255}},
      {{0, 0, 0, 128}, {127, 127, 127}},
      {{200, 100, 0, 1}, {254, 254, 254}},
  };
  for (const auto& p : table) {
    std::uint8_t px[4] = {p.in[0], p.in[1], p.in[2], p.in[3]};
    flatten_onto_white(px, 1);
    EXPECT_EQ(px[0], p.out[0]);
    EXPECT_EQ(px[1], p.out[1]);
    EXPECT_EQ(px[2], p.out[2]);
    EXPECT_EQ(px[3], 255);
  }
  // A fully transparent PNG of black becomes a white JPEG.
  picture::Rgba clear{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)};
  auto r = compress_guest_image(png(clear), 204800);
  ASSERT_TRUE(r);
  auto decoded = picture::decode_picture(r->bytes);
  ASSERT_TRUE(decoded);
  for (std::size_t i = 0; i < decoded->pixels.size(); i += 4) {
    EXPECT_GE(decoded->pixels[i], 250) << i;
    EXPECT_GE(decoded->pixels[i + 2], 250) << i;
  }
}
