// The key of a picture: the values that decide its pixels folded into one number, for a frame
// that takes the picture down as one operation (see frame_damage.hpp).
#pragma once

#include <bit>
#include <cstdint>

#include "toolkit/core.hpp"

namespace veknative::toolkit {

// Folds the values that decide a picture into one key (for record_picture, and for
// CanvasProgram::picture_key), or any values into one hash.
// One step of folding a value into a hash.
constexpr std::uint64_t mix_key(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h *= 0xff51afd7ed558ccdULL;
  return h ^ (h >> 32);
}

struct PictureKey {
  std::uint64_t value = 0x243f6a8885a308d3ULL;
  PictureKey& add(std::uint64_t v) {
    value = mix_key(value, v);
    return *this;
  }
  PictureKey& add(int v) { return add(std::uint64_t(std::uint32_t(v))); }
  PictureKey& add(float v) { return add(std::uint64_t(std::bit_cast<std::uint32_t>(v + 0.f))); }  // -0 and 0 alike
  PictureKey& add(double v) { return add(std::bit_cast<std::uint64_t>(v + 0.0)); }
  PictureKey& add(const Color& c) { return add(c.r).add(c.g).add(c.b).add(c.a); }
};

}  // namespace veknative::toolkit
