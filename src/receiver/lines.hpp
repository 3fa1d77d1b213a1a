// What the receiver tells on its screen besides the cast itself: a notice or a playback status as
// a code with its arguments. The state and the playback keep the code; the view words it.
#pragma once

#include <cstdint>
#include <string>

#include "base/language.hpp"

namespace veknative::receiver {

enum class LineCode : std::uint8_t {
  MixedDeckNotBuilt,
  PageNotReady,  // `number`: the page
  PreparingVideo,
  PreparingAudio,
  PlaybackFinished,
  Playing,
  ToolCannotStart,  // `subject`: the program, `detail`: the system's error text
  AudioDecodeFailed,
  NoAudioPlayer,
  VideoSizeUnknown,  // `subject`: the media file's name
  Plain,             // `subject`, shown as it stands (a picture size, an error a store reported)
};

struct Line {
  LineCode code = LineCode::Plain;
  std::uint32_t number = 0;
  std::string subject, detail;
  bool operator==(const Line&) const = default;
};

inline Line line(LineCode code) { return Line{code, 0, {}, {}}; }
inline Line page_not_ready(std::uint32_t page) { return Line{LineCode::PageNotReady, page, {}, {}}; }
inline Line plain_line(std::string text) { return Line{LineCode::Plain, 0, std::move(text), {}}; }

// The receiver window's texts are fixed Chinese, whatever language the main window speaks.
inline constexpr base::UiLanguage kWindowLanguage = base::UiLanguage::Chinese;

// The line as the window shows it.
std::string line_text(const Line& line);

}  // namespace veknative::receiver
