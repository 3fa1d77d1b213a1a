// The built-in light and dark themes, out of line so that a change of their colours rebuilds this
// file alone.
#include "toolkit/core.hpp"

namespace veknative::toolkit {

Theme Theme::light() {
  return {"Light",
          {Color::white(), Color::black(), Color::rgb8(0x5E, 0x7C, 0xE2), Color::rgb8(0x12, 0x66, 0x4F),
           Color::rgb8(0xFF, 0xC1, 0x4E), Color::rgb8(0xC3, 0x42, 0x3F)}};
}
Theme Theme::dark() {
  return {"Dark",
          {Color::rgb8(0x2B, 0x2D, 0x31), Color::rgb8(0xFF, 0xFF, 0xFF, 0.9f), Color::rgb8(0x5E, 0x7C, 0xE2),
           Color::rgb8(0x12, 0x66, 0x4F), Color::rgb8(0xFF, 0xC1, 0x4E), Color::rgb8(0xC3, 0x42, 0x3F)}};
}

}  // namespace veknative::toolkit
