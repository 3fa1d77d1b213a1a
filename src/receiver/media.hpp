// Audio and video playback for the receiver through external programs: ffprobe measures a video,
// ffmpeg decodes it to raw pictures (or an audio file to a temporary WAV), and aplay or pw-play
// sounds the audio. One worker thread per playback reports through a channel; stopping ends
// every process of the playback, at whatever step the worker is, and joins the worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "receiver/lines.hpp"

namespace veknative::receiver {

struct MediaFrame {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};
struct MediaStatus {
  Line line;
};
struct MediaFinished {};
using MediaEvent = std::variant<MediaFrame, MediaStatus, MediaFinished>;

inline constexpr std::uint32_t kVideoFps = 15;
inline constexpr std::uint32_t kVideoMaxWidth = 1280;
// The tallest output picture a playback accepts (a probe can report any height).
inline constexpr std::uint32_t kVideoMaxHeight = 2160;

// The output size for a probed size: at most 1280 wide with the aspect kept, even sides of at
// least 2. None when the picture would be taller than kVideoMaxHeight.
std::optional<std::pair<std::uint32_t, std::uint32_t>> video_output_size(std::uint32_t width, std::uint32_t height);
// The width and height ffprobe printed ("1920,1080"); none unless two numbers are given.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_probe_size(std::string_view output);

class MediaPlayback {
 public:
  // Starts the worker and returns at once.
  static std::unique_ptr<MediaPlayback> start(const std::filesystem::path& media, bool video);
  ~MediaPlayback();
  MediaPlayback(const MediaPlayback&) = delete;
  MediaPlayback& operator=(const MediaPlayback&) = delete;

  std::optional<MediaEvent> try_event();
  // Events sent and not yet taken.
  std::size_t pending_events() const;
  bool video() const { return video_; }
  const std::optional<std::filesystem::path>& wav_path() const { return wav_; }

  struct Shared;

 private:
  MediaPlayback() = default;
  std::shared_ptr<Shared> shared_;
  std::optional<std::filesystem::path> wav_;
  bool video_ = false;
};

}  // namespace veknative::receiver
