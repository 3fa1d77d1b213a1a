// The key of a picture: the values that decide its pixels folded into one number, for a frame
// that takes the picture down as one operation (see frame_damage.hpp).
#pragma once

#include <bit>
#include <cstdint>

#include "toolkit/core.hpp"

namespace veknative::toolkit {

// Folds the values that decide a picture into one key (for record_picture, and for
// CanvasProgram::picture_key), or any values into one hash.
struct PictureKey {
  std::uint64_t value = 0x243f6a8885a308d3ULL;
  PictureKey& add(std::uint64_t v) {
    value ^= v + 0x9e3779b97f4a7c15ULL + (value << 6) + (value >> 2);
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 32;
    return *this;
  }
  PictureKey& add(int v) { return add(std::uint64_t(std::uint32_t(v))); }
  PictureKey& add(float v) { return add(std::uint64_t(std::bit_cast<std::uint32_t>(v + 0.f))); }  // -0 and 0 alike
  PictureKey& add(double v) { return add(std::bit_cast<std::uint64_t>(v + 0.0)); }
  PictureKey& add(const Color& c) { return add(c.r).add(c.g).add(c.b).add(c.a); }
};

}  // namespace veknative::toolkit
