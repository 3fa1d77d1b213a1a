#include "receiver/media.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/channel.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "cast/convert.hpp"
#include "cast/store_file.hpp"

namespace veknative::receiver {

namespace fs = std::filesystem;

// The processes of one playback. Stopping marks the list stopped and ends every process in it;
// a worker starts its processes through `spawn`, which refuses once the list is stopped, so a
// stop reaches the probe and the decoder as well as the player, and nothing starts after it.
struct MediaPlayback::Shared {
  std::mutex mutex;
  bool stopped = false;
  std::vector<pid_t> running;  // process group leaders, until their worker has reaped them
  std::optional<base::Sender<MediaEvent>> events;
  std::optional<base::Receiver<MediaEvent>> receiver;
  std::thread worker;

  std::optional<base::Process> spawn(const base::ProcessSpec& spec, int& error) {
    std::lock_guard lock(mutex);
    if (stopped) {
      error = ECANCELED;
      return std::nullopt;
    }
    auto p = base::Process::spawn(spec);
    if (!p) {
      error = p.error();
      return std::nullopt;
    }
    running.push_back(p->pid());
    return std::move(*p);
  }
  // Waits for a process started by `spawn`; afterwards a stop no longer signals its id.
  int wait(base::Process& p) {
    int status = p.wait();
    std::lock_guard lock(mutex);
    std::erase(running, p.pid());
    return status;
  }
  bool is_stopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }
  void send(MediaEvent e) {
    if (events && !is_stopped()) events->send(std::move(e));
  }
  void stop() {
    std::lock_guard lock(mutex);
    stopped = true;
    for (pid_t pid : running) {
      ::killpg(pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
  }
};

namespace {

Line cannot_start(std::string program, int error) {
  return Line{LineCode::ToolCannotStart, 0, std::move(program), std::generic_category().message(error)};
}

std::optional<std::uint32_t> read_u32(std::string_view field) {
  field = base::trim_unicode(field);
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty() || field.front() == '+' || field.front() == '-') return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return v;
}

base::ProcessSpec quiet_spec(std::string program, std::vector<std::string> args) {
  base::ProcessSpec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  spec.in = base::Stdio::Null;
  spec.out = base::Stdio::Null;
  spec.err = base::Stdio::Null;
  return spec;
}

std::string file_name_of(const fs::path& media) {
  std::string name = media.filename().string();
  return name.empty() ? media.string() : name;
}

void play_audio(MediaPlayback::Shared& sh, const fs::path& media, const fs::path& wav) {
  auto finish = [&](Line l) {
    sh.send(MediaStatus{std::move(l)});
    sh.send(MediaFinished{});
  };
  int error = 0;
  auto decoder = sh.spawn(quiet_spec("ffmpeg", {"-y", "-loglevel", "error", "-i", media.string(), "-vn", "-ac", "2",
                                                "-ar", "48000", wav.string()}),
                          error);
  if (!decoder) {
    if (error != ECANCELED) finish(cannot_start("ffmpeg", error));
    return;
  }
  int status = sh.wait(*decoder);
  if (sh.is_stopped()) return;
  if (base::exit_code_of(status) != 0) return finish(line(LineCode::AudioDecodeFailed));
  sh.send(MediaStatus{line(LineCode::Playing)});
  std::string player;
  std::vector<std::string> args;
  if (cast::program_in_path("aplay")) {
    player = "aplay";
    args = {"-q"};
  } else if (cast::program_in_path("pw-play")) {
    player = "pw-play";
    args = {"--volume", "1.0"};
  } else {
    return finish(line(LineCode::NoAudioPlayer));
  }
  args.push_back(wav.string());
  auto running = sh.spawn(quiet_spec(player, args), error);
  if (!running) {
    if (error != ECANCELED) finish(cannot_start(player, error));
    return;
  }
  sh.wait(*running);
  sh.send(MediaFinished{});
}

// Reads exactly `size` bytes; false at the end of the stream or on a read error.
bool read_whole(int fd, std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void play_video(MediaPlayback::Shared& sh, const fs::path& media) {
  const Line size_failure{LineCode::VideoSizeUnknown, 0, file_name_of(media), {}};
  auto finish = [&](Line l) {
    sh.send(MediaStatus{std::move(l)});
    sh.send(MediaFinished{});
  };
  base::ProcessSpec probe_spec = quiet_spec("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                        "stream=width,height", "-of", "csv=p=0", media.string()});
  probe_spec.out = base::Stdio::Pipe;
  int error = 0;
  auto probe = sh.spawn(probe_spec, error);
  if (!probe) {
    if (error != ECANCELED) finish(size_failure);
    return;
  }
  std::string out;
  probe->read_stdout(base::StreamSink{[&out](std::string_view chunk) {
                                        if (out.size() < 4096) out.append(chunk);
                                      },
                                      nullptr});
  int status = sh.wait(*probe);
  probe->finish_readers();
  if (sh.is_stopped()) return;
  auto probed = base::exit_code_of(status) == 0 ? read_probe_size(base::utf8_lossy(out)) : std::nullopt;
  if (!probed) return finish(size_failure);
  auto size = video_output_size(probed->first, probed->second);
  if (!size) return finish(size_failure);
  const auto [w, h] = *size;
  sh.send(MediaStatus{plain_line(fmt::format("{}×{} · {} fps", w, h, kVideoFps))});
  base::ProcessSpec spec = quiet_spec(
      "ffmpeg", {"-loglevel", "error", "-re", "-i", media.string(), "-an", "-vf", fmt::format("scale={}:{}", w, h),
                 "-r", std::to_string(kVideoFps), "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
  spec.out = base::Stdio::Pipe;
  auto decoder = sh.spawn(spec, error);
  if (!decoder) {
    if (error != ECANCELED) finish(cannot_start("ffmpeg", error));
    return;
  }
  const int fd = decoder->take_stdout();
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(w) * h * 4);
  while (true) {
    if (!read_whole(fd, buffer.data(), buffer.size())) {
      sh.send(MediaFinished{});
      break;
    }
    if (sh.is_stopped() || !sh.events || !sh.events->send(MediaFrame{buffer, w, h})) break;
  }
  ::close(fd);
  // A stop signals the decoder; after a normal end it has exited already.
  sh.wait(*decoder);
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> read_probe_size(std::string_view output) {
  output = base::trim_unicode(output);
  auto comma = output.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view rest = output.substr(comma + 1);
  auto w = read_u32(output.substr(0, comma));
  auto h = read_u32(rest.substr(0, rest.find(',')));
  if (!w || !h) return std::nullopt;
  return std::pair{*w, *h};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> video_output_size(std::uint32_t width, std::uint32_t height) {
  std::uint64_t w = width, h = height;
  if (width > kVideoMaxWidth) {
    float scaled = static_cast<float>(height) * (static_cast<float>(kVideoMaxWidth) / static_cast<float>(width));
    double rounded = std::round(static_cast<double>(scaled));
    h = rounded >= 4294967295.0 ? 4294967295u : static_cast<std::uint64_t>(rounded);
    w = kVideoMaxWidth;
  }
  auto even = [](std::uint64_t v) { return v < 3 ? std::uint64_t{2} : v & ~std::uint64_t{1}; };
  w = even(w);
  h = even(h);
  if (h > kVideoMaxHeight) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

std::unique_ptr<MediaPlayback> MediaPlayback::start(const fs::path& media, bool video) {
  std::unique_ptr<MediaPlayback> p(new MediaPlayback());
  p->video_ = video;
  p->shared_ = std::make_shared<Shared>();
  auto [tx, rx] = base::make_channel<MediaEvent>();
  p->shared_->events.emplace(std::move(tx));
  p->shared_->receiver.emplace(std::move(rx));
  if (!video) {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    p->wav_ = tmp / fmt::format("vek-cast-audio-{}.wav", cast::random_hex32());
  }
  Shared* sh = p->shared_.get();
  if (video) {
    sh->worker = std::thread([sh, media] { play_video(*sh, media); });
  } else {
    sh->worker = std::thread([sh, media, wav = *p->wav_] { play_audio(*sh, media, wav); });
  }
  return p;
}

MediaPlayback::~MediaPlayback() {
  if (!shared_) return;
  shared_->stop();
  if (shared_->worker.joinable()) shared_->worker.join();
  shared_->receiver.reset();
  shared_->events.reset();
  if (wav_) {
    std::error_code ec;
    fs::remove(*wav_, ec);
  }
}

std::size_t MediaPlayback::pending_events() const {
  return shared_ && shared_->receiver ? shared_->receiver->size() : 0;
}

std::optional<MediaEvent> MediaPlayback::try_event() {
  if (!shared_ || !shared_->receiver) return std::nullopt;
  return shared_->receiver->try_recv();
}

}  // namespace veknative::receiver
