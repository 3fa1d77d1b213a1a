// The picture codecs on libpng, libjpeg(-turbo) and libwebp, and the crop and resize of the frames.
#include "picture/picture.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string_view>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <webp/decode.h>

#include <fmt/format.h>

namespace veknative::picture {

namespace {

bool is_jpeg(std::string_view b) {
  return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
         static_cast<unsigned char>(b[2]) == 0xFF;
}

// libjpeg reports errors through a callback that must not return: it jumps back with the text.
struct JpegError {
  jpeg_error_mgr mgr{};
  std::jmp_buf jump{};
  char text[JMSG_LENGTH_MAX] = {};
  bool pixels = false;  // the pixels are being decoded
};

void jpeg_fail(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->text);
  std::longjmp(e->jump, 1);
}

// Warnings pass, but for those that mean the rest of the pixels would be made up (libjpeg would
// fill them in grey at the cost of a whole decode): data that ends inside a scan, or is corrupt.
// A file that only lacks its last marker still decodes.
void jpeg_quiet(j_common_ptr info, int level) {
  if (level >= 0 || !reinterpret_cast<JpegError*>(info->err)->pixels) return;
  switch (info->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC: jpeg_fail(info); break;
    default: break;
  }
}

// Fewer bytes than a picture of its size can be held in, whatever it shows: a Huffman-coded JPEG
// spends at least a bit on each 8 x 8 block of a component it codes (the least of its components
// counted, as a progressive file may leave the others out); deflate gives at most 1032 bytes for
// one, and a PNG row at least a filter byte and a bit a pixel. Such a header is refused before
// its pixels are allocated.
bool jpeg_too_short(const jpeg_decompress_struct& info, std::size_t bytes) {
  if (info.arith_code || info.num_components <= 0) return false;
  std::uint64_t least = UINT64_MAX;
  for (int c = 0; c < info.num_components; ++c)
    least = std::min<std::uint64_t>(
        least, std::uint64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks);
  return least / 8 > bytes;
}

bool png_too_short(std::uint32_t width, std::uint32_t height, std::size_t bytes) {
  const std::uint64_t raw = std::uint64_t{height} * (1 + (std::uint64_t{width} + 7) / 8);
  return raw / 1032 > bytes;
}

constexpr std::string_view kTooShort = "the picture's data is too short for its size";

Result<Rgba> decode_jpeg(std::string_view bytes, std::size_t max_bytes, bool header_only) {
  jpeg_decompress_struct info{};
  JpegError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpeg_fail;
  error.mgr.emit_message = jpeg_quiet;
  Rgba out;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return err(std::string(error.text));
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  out.width = info.image_width;
  out.height = info.image_height;
  if (header_only) {
    jpeg_destroy_decompress(&info);
    return out;
  }
  if (static_cast<std::uint64_t>(out.width) * out.height * 4 > max_bytes) {
    jpeg_destroy_decompress(&info);
    return err("picture is larger than the decoder's memory limit");
  }
  if (jpeg_too_short(info, bytes.size())) {
    jpeg_destroy_decompress(&info);
    return err(std::string(kTooShort));
  }
  info.out_color_space = JCS_EXT_RGBA;
  error.pixels = true;
  jpeg_start_decompress(&info);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.pixels.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  error.pixels = false;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

Result<Rgba> decode_png(std::string_view bytes, std::size_t max_bytes, bool header_only) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return err(std::string(image.message));
  Rgba out;
  out.width = image.width;
  out.height = image.height;
  if (header_only) {
    png_image_free(&image);
    return out;
  }
  image.format = PNG_FORMAT_RGBA;
  if (static_cast<std::uint64_t>(out.width) * out.height * 4 > max_bytes) {
    png_image_free(&image);
    return err("picture is larger than the decoder's memory limit");
  }
  if (png_too_short(out.width, out.height, bytes.size())) {
    png_image_free(&image);
    return err(std::string(kTooShort));
  }
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return err(std::move(message));
  }
  return out;
}

bool is_webp(std::string_view b) {
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

std::string webp_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "the WebP data is corrupt";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "the WebP file uses a feature that is not supported (animation?)";
    case VP8_STATUS_SUSPENDED: return "the WebP decoder was suspended";
    case VP8_STATUS_USER_ABORT: return "the WebP decoder was stopped";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the WebP file is truncated";
    default: return "the WebP decoder failed";
  }
}

Result<Rgba> decode_webp(std::string_view bytes, std::size_t max_bytes, bool header_only) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return err("the WebP decoder does not match its header");
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (auto st = WebPGetFeatures(data, bytes.size(), &config.input); st != VP8_STATUS_OK)
    return err(webp_status_text(st));
  Rgba out;
  out.width = static_cast<std::uint32_t>(config.input.width);
  out.height = static_cast<std::uint32_t>(config.input.height);
  if (header_only) return out;
  if (config.input.has_animation) return err(webp_status_text(VP8_STATUS_UNSUPPORTED_FEATURE));
  if (static_cast<std::uint64_t>(out.width) * out.height * 4 > max_bytes)
    return err("picture is larger than the decoder's memory limit");
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(out.width) * 4;
  config.output.u.RGBA.size = out.pixels.size();
  const VP8StatusCode st = WebPDecode(data, bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (st != VP8_STATUS_OK) return err(webp_status_text(st));
  return out;
}

Result<Rgba> decode(std::string_view bytes, std::size_t max_bytes, bool header_only) {
  if (is_webp(bytes)) return decode_webp(bytes, max_bytes, header_only);
  if (is_png(bytes)) return decode_png(bytes, max_bytes, header_only);
  if (is_jpeg(bytes)) return decode_jpeg(bytes, max_bytes, header_only);
  return err(bytes.empty() ? "no picture data" : "the picture's format could not be determined");
}

// One axis of the separable filter: for each output position the first source index and `n`
// weights in fixed point (1 << 14 is one), padded with zeros so every position has `n` taps.
struct Taps {
  std::size_t n = 1;
  std::vector<std::uint32_t> first;
  std::vector<std::int32_t> weights;
};

constexpr int kShift = 14;

// A filter kernel: its value at a distance in source pixels (scaled back to the output's grid
// when reducing) and the distance past which it is zero.
struct Kernel {
  double radius;
  double (*at)(double);
};

double triangle(double x) { return std::max(0.0, 1.0 - std::abs(x)); }

double sinc(double x) {
  if (x == 0) return 1.0;
  const double px = 3.14159265358979323846 * x;
  return std::sin(px) / px;
}

double lanczos3(double x) { return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0; }

Taps taps(std::uint32_t from, std::uint32_t to, const Kernel& kernel) {
  const double ratio = static_cast<double>(from) / to;
  const double scale = std::max(1.0, ratio);
  const double support = kernel.radius * scale;
  Taps t;
  // A kernel of half-width `support` touches at most 2 × support + 1 source pixels.
  t.n = std::min<std::size_t>(static_cast<std::size_t>(std::ceil(2 * support)) + 1, from);
  t.first.resize(to);
  t.weights.assign(static_cast<std::size_t>(to) * t.n, 0);
  std::vector<double> w;
  for (std::uint32_t i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * ratio;
    auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    lo = std::clamp<std::int64_t>(lo, 0, static_cast<std::int64_t>(from - t.n));
    w.assign(t.n, 0.0);
    double sum = 0;
    for (std::size_t k = 0; k < t.n; ++k) {
      const double s = static_cast<double>(lo + static_cast<std::int64_t>(k)) + 0.5;
      w[k] = kernel.at((s - centre) / scale);
      sum += w[k];
    }
    if (sum <= 0) {
      const auto nearest =
          std::clamp<std::int64_t>(static_cast<std::int64_t>(centre) - lo, 0, static_cast<std::int64_t>(t.n) - 1);
      std::fill(w.begin(), w.end(), 0.0);
      w[static_cast<std::size_t>(nearest)] = sum = 1.0;
    }
    t.first[i] = static_cast<std::uint32_t>(lo);
    for (std::size_t k = 0; k < t.n; ++k)
      t.weights[i * t.n + k] = static_cast<std::int32_t>(std::lround(w[k] / sum * (1 << kShift)));
  }
  return t;
}

std::uint8_t to_byte(std::int32_t acc) {
  acc = (acc + (1 << (kShift - 1))) >> kShift;
  return static_cast<std::uint8_t>(acc < 0 ? 0 : acc > 255 ? 255 : acc);
}

}  // namespace

bool is_png(std::string_view b) { return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }

Result<Rgba> decode_picture(std::string_view bytes, std::size_t max_bytes) { return decode(bytes, max_bytes, false); }

Result<std::pair<std::uint32_t, std::uint32_t>> picture_size(std::string_view bytes) {
  const Rgba head = VEK_TRY(decode(bytes, 0, true));
  return std::pair{head.width, head.height};
}

Rgba crop(const Rgba& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  Rgba out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t row = 0; row < height; ++row)
    std::memcpy(out.pixels.data() + static_cast<std::size_t>(row) * width * 4,
                image.pixels.data() + (static_cast<std::size_t>(y + row) * image.width + x) * 4,
                static_cast<std::size_t>(width) * 4);
  return out;
}

namespace {

Rgba resample(const Rgba& image, std::uint32_t width, std::uint32_t height, const Area& area_in, const Kernel& kernel) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  const Area area = area_in.width ? area_in : Area{0, 0, image.width, image.height};
  // The vertical pass first (whole rows, which vectorise), into 8-bit rows of the area's width;
  // then the horizontal pass over the fewer rows.
  const Taps down = taps(area.height, height, kernel);
  const std::size_t in_row = static_cast<std::size_t>(area.width) * 4;
  std::vector<std::uint8_t> middle(in_row * height);
  std::vector<std::int32_t> acc(in_row);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    for (std::size_t k = 0; k < down.n; ++k) {
      const std::int32_t w = down.weights[y * down.n + k];
      if (w == 0) continue;
      const std::uint8_t* src =
          image.pixels.data() + (static_cast<std::size_t>(area.y + down.first[y] + k) * image.width + area.x) * 4;
      for (std::size_t i = 0; i < in_row; ++i) acc[i] += w * src[i];
    }
    std::uint8_t* dst = middle.data() + static_cast<std::size_t>(y) * in_row;
    for (std::size_t i = 0; i < in_row; ++i) dst[i] = to_byte(acc[i]);
  }
  const Taps across = taps(area.width, width, kernel);
  Rgba out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = middle.data() + static_cast<std::size_t>(y) * in_row;
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::int32_t* w = &across.weights[x * across.n];
      const std::uint8_t* p = src + static_cast<std::size_t>(across.first[x]) * 4;
      std::int32_t r = 0, g = 0, b = 0, a = 0;
      for (std::size_t k = 0; k < across.n; ++k, p += 4) {
        r += w[k] * p[0];
        g += w[k] * p[1];
        b += w[k] * p[2];
        a += w[k] * p[3];
      }
      dst[x * 4] = to_byte(r);
      dst[x * 4 + 1] = to_byte(g);
      dst[x * 4 + 2] = to_byte(b);
      dst[x * 4 + 3] = to_byte(a);
    }
  }
  return out;
}

}  // namespace

Rgba resize_triangle(const Rgba& image, std::uint32_t width, std::uint32_t height, const Area& area) {
  return resample(image, width, height, area, Kernel{1.0, triangle});
}

Rgba resize_lanczos3(const Rgba& image, std::uint32_t width, std::uint32_t height) {
  return resample(image, width, height, {}, Kernel{3.0, lanczos3});
}

Result<std::string> encode_jpeg(const Rgba& image, int quality, const Area& area_in) {
  const Area area = area_in.width ? area_in : Area{0, 0, image.width, image.height};
  if (area.width == 0 || area.height == 0) return err("the picture is empty");
  jpeg_compress_struct info{};
  JpegError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpeg_fail;
  error.mgr.emit_message = jpeg_quiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return err(std::string(error.text));
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = area.width;
  info.image_height = area.height;
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBX;  // the fourth byte (alpha) is skipped
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(image.pixels.data()) +
                   (static_cast<std::size_t>(area.y + info.next_scanline) * image.width + area.x) * 4;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

namespace {
void png_append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void png_flush_none(png_structp) {}
}  // namespace

Result<std::string> encode_png(const Rgba& image, bool fast) {
  if (image.width == 0 || image.height == 0) return err("the picture is empty");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return err("out of memory");
  png_infop info = png_create_info_struct(png);
  std::string out;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return err("the PNG encoder failed");
  }
  png_set_write_fn(png, &out, png_append, png_flush_none);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (fast) {
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  }
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<std::uint8_t*>(image.pixels.data()) + static_cast<std::size_t>(y) * image.width * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace veknative::picture
