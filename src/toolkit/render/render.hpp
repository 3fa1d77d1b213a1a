// The painter interface every widget draws through (QPainter underneath, on a raster image,
// a raster window or an OpenGL window), plus image and SVG handles.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/core.hpp"

class QPainter;
class QColor;
class QImage;
class QRegion;

namespace veknative::toolkit {

class Paragraph;
struct FillCover;
struct FillPass;

QColor to_qcolor(const Color& c);
// The image a raster painter draws on when its pixels can be read and written in place (32-bit,
// not shared); null otherwise.
QImage* writable_surface(QPainter& p);
// Background, border and shadow of a rectangle with per-corner radii.
void paint_quad(QPainter& p, const Rect& r, const Background& bg, const Border& border, const Shadow& shadow,
                bool snap = false);

// A decoded raster image. Copies share the pixels and keep the same id.
class ImageHandle {
 public:
  ImageHandle() = default;
  static ImageHandle from_path(std::string path);
  static ImageHandle from_bytes(std::vector<std::uint8_t> encoded);
  // Straight-alpha RGBA8 pixels, width * height * 4 bytes.
  static ImageHandle from_rgba(int width, int height, std::vector<std::uint8_t> rgba);

  std::uint64_t id() const;
  // Decodes on first use; false when the data does not decode.
  bool valid() const;
  std::optional<Size> natural_size() const;
  const QImage* image() const;  // nullptr when invalid
  // The picture, decoded anew on each call and not kept when the handle was not decoded yet (for
  // a picture handed on once, as the window's icon); null when invalid. Not while another thread
  // decodes the handle for the first time.
  QImage decoded() const;

  struct Data;

 private:
  std::shared_ptr<Data> d_;
};

// An SVG document, rasterised once per device size.
class SvgHandle {
 public:
  SvgHandle() = default;
  static SvgHandle from_path(std::string path);
  static SvgHandle from_bytes(std::vector<std::uint8_t> data);
  std::uint64_t id() const;
  bool valid() const;
  std::optional<Size> natural_size() const;
  // The picture rendered at a pixel size; nullptr when invalid.
  const QImage* raster(int width_px, int height_px) const;

  struct Data;

 private:
  std::shared_ptr<Data> d_;
};

enum class ContentFit { Contain, Fill, None, FillWidth };

// The one drawing interface of widgets.
class Renderer {
 public:
  explicit Renderer(QPainter& painter, float scale = 1.f);
  // The painter, for drawing of a widget's own (counted as drawing: see `drawn`).
  QPainter& painter() {
    ++drawn_;
    return painter_;
  }
  float scale() const { return scale_; }

  // The current clip in logical coordinates (culling reads it).
  const Rect& clip() const { return clips_.back(); }
  void push_clip(const Rect& r);
  void pop_clip();
  // A scrolled layer within the current clip, its content drawn with its origin `shift` away from
  // the clip's (a scrollable's content at its offset): a frame taken down keys what is drawn until
  // end_layer() by where it lies in the content, so that a scroll alone keeps it.
  void begin_layer(Point shift);
  void end_layer();
  // Whether drawing within `r` (logical), reaching `reach` logical pixels past it, can change a
  // pixel: false when it lies wholly outside the damage the painter began within (the system
  // clip of a frame drawn over the last one). Always true without such a clip.
  bool may_change(const Rect& r, float reach = 0) const;

  // How many times something was drawn that could change a pixel of the damage (counted more
  // often than less: a widget's drawing through `painter()` always counts). Text is counted by the
  // lines drawn while `count_text` is on, which costs a little.
  std::uint64_t drawn() const { return drawn_; }
  void count_text(bool on) { count_text_ = on; }
  // Whether the painter is as this renderer began with it: no opacity, blending or transform set
  // since by a widget.
  bool plain() const;

  void fill_quad(const Rect& r, const Background& bg, const Border& border = {}, const Shadow& shadow = {},
                 bool snap = false);
  // Takes down each fill_quad() call into `out`, in order.
  void take_fills(std::vector<FillCover>* out) { fills_out_ = out; }
  // Draws the fill_quad() calls as `skip` says, where the calls are those `fills` took down of the
  // same frame: from the first call that differs from them on, each is drawn as it is.
  void skip_fills(const std::vector<FillCover>* fills, const std::vector<FillPass>* skip) {
    fills_in_ = fills;
    fill_skips_ = skip;
  }
  void fill_rect(const Rect& r, const Color& c);
  void draw_paragraph(const Paragraph& p, Point origin, Color color, float box_width, Align align);
  void draw_image(const ImageHandle& img, const Rect& r, ContentFit fit = ContentFit::Contain, float opacity = 1.f);
  void draw_svg(const SvgHandle& svg, const Rect& r, ContentFit fit = ContentFit::Contain,
                std::optional<Color> tint = std::nullopt);

 private:
  QPainter& painter_;
  float scale_;
  std::vector<Rect> clips_;
  // The damage's bounds: device pixels, and logical (empty: none).
  int damage_x0_ = 0, damage_y0_ = 0, damage_x1_ = 0, damage_y1_ = 0;
  // The damage's rectangles when it is made of a few (x0, y0, x1, y1 each, device pixels, end
  // exclusive); empty: its bounds alone.
  std::vector<int> damage_rects_;
  Rect damage_;
  std::uint64_t drawn_ = 0;
  bool count_text_ = false;
  double world_[6] = {1, 0, 0, 1, 0, 0};  // the painter's world transform at the start
  std::vector<FillCover>* fills_out_ = nullptr;
  const std::vector<FillCover>* fills_in_ = nullptr;
  const std::vector<FillPass>* fill_skips_ = nullptr;
  std::size_t fills_seen_ = 0;
  bool fills_differ_ = false;
  FillCover take_fill(std::uint64_t key, const Rect& r, const Rect& reach, const Background& bg, const Border& border,
                      bool snap) const;
};

// Where a picture of natural size `natural` goes inside `bounds` for a fit.
Rect fit_rect(Size natural, const Rect& bounds, ContentFit fit);

}  // namespace veknative::toolkit
