// Media playback through real ffprobe, ffmpeg and aplay (on a null ALSA device from a test
// ~/.asoundrc), with stand-ins on PATH where a tool must be missing or must misbehave: the events
// of a video and an audio playback, and a stop at any step leaving no process and no WAV file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <thread>

#include "base/process.hpp"
#include "host/test_support.hpp"
#include "line_print.hpp"
#include "receiver/media.hpp"
#include "startup/env_guard.hpp"

namespace receivertest {
namespace {

namespace fs = std::filesystem;
namespace rc = veknative::receiver;
using namespace std::chrono_literals;
using rc::LineCode;

// The children of this process that run `name` (zombies included); every child for "".
int children_named(const std::string& name) {
  int n = 0;
  const std::string self = std::to_string(::getpid());
  DIR* d = ::opendir("/proc");
  while (dirent* e = d ? ::readdir(d) : nullptr) {
    std::string stat = vektest::read_text(fs::path("/proc") / e->d_name / "stat");
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self && (name.empty() || comm == name)) ++n;
  }
  if (d) ::closedir(d);
  return n;
}

void make_media(const std::vector<std::string>& args) {
  veknative::base::ProcessSpec spec;
  spec.program = "ffmpeg";
  spec.args = {"-y", "-loglevel", "error"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  auto run = veknative::base::run_process(spec, 60s);
  ASSERT_TRUE(run.ok());
  ASSERT_EQ(run->status, 0) << run->err;
}

struct MediaTest : ::testing::Test {
  vektest::TempDir tmp{"vek-media"};
  vektest::EnvGuard env;
  fs::path stubs = tmp.path / "bin";
  void SetUp() override {
    env.set("HOME", tmp.path.string());
    env.set("TMPDIR", tmp.path.string());
    vektest::write_file(tmp.path / ".asoundrc", "pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
    fs::create_directories(stubs);
  }
  // PATH of the stand-ins alone, with the real tools named in `real` linked in.
  void only_tools(std::initializer_list<const char*> real) {
    for (const char* name : real) fs::create_symlink(fs::path("/usr/bin") / name, stubs / name);
    env.set("PATH", stubs.string());
  }
  void stub(const std::string& name, const std::string& script) {
    vektest::write_file(stubs / name, "#!/bin/sh\n" + script, true);
  }
  // The events of a playback until its MediaFinished (or `limit`).
  std::vector<rc::MediaEvent> events_until_end(rc::MediaPlayback& p, std::chrono::milliseconds limit = 20s) {
    std::vector<rc::MediaEvent> out;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto e = p.try_event();
      if (!e) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      out.push_back(std::move(*e));
      if (std::holds_alternative<rc::MediaFinished>(out.back())) break;
    }
    return out;
  }
  std::optional<rc::MediaEvent> next_event(rc::MediaPlayback& p, std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto e = p.try_event()) return e;
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }
  static std::vector<rc::Line> statuses(const std::vector<rc::MediaEvent>& events) {
    std::vector<rc::Line> out;
    for (const auto& e : events)
      if (auto* s = std::get_if<rc::MediaStatus>(&e)) out.push_back(s->line);
    return out;
  }
};

TEST(MediaSizes, OutputSizesAndProbeOutput) {
  using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    std::uint32_t w, h;
    Size want;
  } cases[] = {{1920, 1080, Size({1280, 720})}, {3840, 2160, Size({1280, 720})}, {853, 480, Size({852, 480})},
               {1281, 721, Size({1280, 720})}, {1, 1, Size({2, 2})}, {640, 2160, Size({640, 2160})},
               {1280, 100000, std::nullopt}, {1280, 2162, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(rc::video_output_size(c.w, c.h), c.want) << c.w << "x" << c.h;
  struct Probe {
    const char* out;
    Size want;
  } probes[] = {{"1920,1080\n", Size({1920, 1080})}, {" +640 , 480 ,extra", Size({640, 480})}, {"", std::nullopt},
                {"1920", std::nullopt}, {"1920,", std::nullopt}, {"-1,5", std::nullopt}, {"1e3,5", std::nullopt},
                {"99999999999,5", std::nullopt}};
  for (const auto& p : probes) EXPECT_EQ(rc::read_probe_size(p.out), p.want) << p.out;
}

TEST_F(MediaTest, AFullHdVideoPlaysAt720pWithChangingPictures) {
  fs::path clip = tmp.path / "clip.mp4";
  make_media({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=15", "-t", "2", "-pix_fmt", "yuv420p", clip.string()});
  auto p = rc::MediaPlayback::start(clip, true);
  auto first = next_event(*p);
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<rc::MediaStatus>(*first));
  EXPECT_EQ(std::get<rc::MediaStatus>(*first).line, rc::plain_line("1280×720 · 15 fps"));
  auto events = events_until_end(*p);
  std::vector<const rc::MediaFrame*> frames;
  for (const auto& e : events)
    if (auto* f = std::get_if<rc::MediaFrame>(&e)) frames.push_back(f);
  ASSERT_GE(frames.size(), 10u);
  EXPECT_EQ(frames.front()->width, 1280u);
  EXPECT_EQ(frames.front()->height, 720u);
  EXPECT_EQ(frames.front()->rgba.size(), 1280u * 720 * 4);
  EXPECT_NE(frames.front()->rgba, frames.back()->rgba);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(std::holds_alternative<rc::MediaFinished>(events.back()));
  p.reset();
  EXPECT_EQ(children_named("ffmpeg"), 0);
}

TEST_F(MediaTest, StoppingAVideoEndsItsDecoderAtOnce) {
  fs::path clip = tmp.path / "long.mp4";
  make_media({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=15", "-t", "30", "-pix_fmt", "yuv420p", clip.string()});
  auto p = rc::MediaPlayback::start(clip, true);
  for (int frames = 0; frames < 3;) {
    auto e = next_event(*p);
    ASSERT_TRUE(e);
    if (std::holds_alternative<rc::MediaFrame>(*e)) ++frames;
  }
  EXPECT_EQ(children_named("ffmpeg"), 1);
  const auto before = std::chrono::steady_clock::now();
  p.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(children_named("ffmpeg"), 0);
}

TEST_F(MediaTest, AudioDecodesPlaysAndFinishes) {
  fs::path tone = tmp.path / "tone.m4a";
  make_media({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", tone.string()});
  auto p = rc::MediaPlayback::start(tone, false);
  ASSERT_TRUE(p->wav_path());
  EXPECT_EQ(p->wav_path()->parent_path(), tmp.path);
  EXPECT_EQ(p->wav_path()->filename().string().rfind("vek-cast-audio-", 0), 0u);
  auto events = events_until_end(*p);
  EXPECT_EQ(statuses(events), std::vector{rc::line(LineCode::Playing)});
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(std::holds_alternative<rc::MediaFinished>(events.back()));
  const fs::path wav = *p->wav_path();
  EXPECT_TRUE(fs::exists(wav));
  p.reset();
  EXPECT_FALSE(fs::exists(wav));
}

TEST_F(MediaTest, AStopAtAnyStepLeavesNoProcessAndNoWav) {
  fs::path tone = tmp.path / "long.wav";
  make_media({"-f", "lavfi", "-i", "sine=frequency=440:duration=30", tone.string()});
  // While playing (a player that takes its time): the player is ended and the WAV removed.
  stub("aplay", "exec /bin/sleep 30\n");
  only_tools({"ffmpeg"});
  auto p = rc::MediaPlayback::start(tone, false);
  auto e = next_event(*p);
  ASSERT_TRUE(e);
  EXPECT_EQ(std::get<rc::MediaStatus>(*e).line, rc::line(LineCode::Playing));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(children_named(""), 1);
  fs::path wav = *p->wav_path();
  EXPECT_TRUE(fs::exists(wav));
  auto before = std::chrono::steady_clock::now();
  p.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(children_named(""), 0);
  EXPECT_FALSE(fs::exists(wav));
  // While decoding (a decoder that takes its time): the decoder is ended, no player starts after.
  fs::remove(stubs / "ffmpeg");
  stub("ffmpeg", "exec /bin/sleep 30\n");
  p = rc::MediaPlayback::start(tone, false);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(children_named(""), 1);
  wav = *p->wav_path();
  before = std::chrono::steady_clock::now();
  p.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(children_named(""), 0);
  EXPECT_FALSE(fs::exists(wav));
  // A probe that hangs is ended the same way.
  stub("ffprobe", "exec /bin/sleep 30\n");
  p = rc::MediaPlayback::start(tone, true);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(children_named(""), 1);
  p.reset();
  EXPECT_EQ(children_named(""), 0);
}

TEST_F(MediaTest, MissingOrOddToolsGiveTheirTexts) {
  fs::path clip = tmp.path / "clip.mp4";
  make_media({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=15", "-t", "1", "-pix_fmt", "yuv420p", clip.string()});
  fs::path tone = tmp.path / "tone.wav";
  make_media({"-f", "lavfi", "-i", "sine=duration=0.2", tone.string()});
  fs::path not_media = tmp.path / "notes.mp4";
  vektest::write_file(not_media, "plain text, no video");
  auto size_text = [](std::string file) { return rc::Line{LineCode::VideoSizeUnknown, 0, std::move(file), {}}; };
  struct Case {
    std::string name;
    std::function<void()> arrange;
    fs::path file;
    bool video;
    std::vector<rc::Line> want;
  } cases[] = {
      {"no ffprobe", [&] { only_tools({"ffmpeg"}); }, clip, true, {size_text("clip.mp4")}},
      {"not media", [&] { only_tools({"ffprobe", "ffmpeg"}); }, not_media, true, {size_text("notes.mp4")}},
      {"silent probe", [&] { stub("ffprobe", "exit 0\n"); }, clip, true, {size_text("clip.mp4")}},
      {"tall probe", [&] { stub("ffprobe", "echo 1280,100000\n"); }, clip, true, {size_text("clip.mp4")}},
      {"no ffmpeg for audio", [&] { fs::remove(stubs / "ffmpeg"); }, tone, false, {rc::Line{LineCode::ToolCannotStart, 0, "ffmpeg", "No such file or directory"}}},
      {"no player", [&] { only_tools({"ffmpeg"}); }, tone, false, {rc::line(LineCode::Playing), rc::line(LineCode::NoAudioPlayer)}},
      {"broken audio", [&] {}, not_media, false, {rc::line(LineCode::AudioDecodeFailed)}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(stubs);
    fs::create_directories(stubs);
    env.set("PATH", stubs.string());
    c.arrange();
    if (c.name == "broken audio") only_tools({"ffmpeg", "aplay"});
    auto p = rc::MediaPlayback::start(c.file, c.video);
    auto events = events_until_end(*p);
    EXPECT_EQ(statuses(events), c.want);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::holds_alternative<rc::MediaFinished>(events.back()));
    for (const auto& e : events) EXPECT_FALSE(std::holds_alternative<rc::MediaFrame>(e));
  }
}

TEST_F(MediaTest, PwPlayServesWhenAplayIsMissing) {
  fs::path tone = tmp.path / "tone.wav";
  make_media({"-f", "lavfi", "-i", "sine=duration=0.2", tone.string()});
  only_tools({"ffmpeg"});
  stub("pw-play", "echo \"$@\" > \"" + (tmp.path / "pw-args").string() + "\"\n");
  auto p = rc::MediaPlayback::start(tone, false);
  auto events = events_until_end(*p);
  EXPECT_EQ(statuses(events), std::vector{rc::line(LineCode::Playing)});
  EXPECT_EQ(vektest::read_text(tmp.path / "pw-args"), "--volume 1.0 " + p->wav_path()->string() + "\n");
}

}  // namespace
}  // namespace receivertest

#include "receiver_support.hpp"

namespace receivertest {
namespace {

// A media deck of one slide holding `file` (copied in as media/<name>), in a preparing session
// routed to the display.
std::string media_session(CastFolder& f, const fs::path& file, cast::DeckKind kind, std::optional<std::string> mime) {
  cast::Deck deck;
  deck.id = "cast-" + std::string(kind == cast::DeckKind::Video ? "vid" : "aud") + std::to_string(::getpid() % 100000);
  deck.kind = kind;
  deck.title = file.filename().string();
  cast::Slide slide;
  slide.index = 1;
  slide.kind = cast::SlideKind::Media;
  slide.file = "media/" + file.filename().string();
  slide.mime = std::move(mime);
  deck.pages = {slide};
  EXPECT_TRUE(cast::write_deck(f.dir, deck.id, deck, {{slide.file, vektest::read_text(file)}}).ok());
  auto s = cast::new_cast_session(deck.id, cast::SessionPeer{"phone", "手机"}, {kDisplay},
                                  cast::SessionDeck{deck.id, deck.title, kind, 1});
  EXPECT_TRUE(cast::insert_session(f.store, s, {kDisplay}).ok());
  EXPECT_TRUE(cast::set_display_session(f.displays, kDisplay, deck.id).ok());
  return deck.id;
}

TEST(ReceiverMedia, AVideoSessionPlaysAndAnotherSessionReplacesItsPlayback) {
  gui();
  CastFolder f;
  vektest::EnvGuard env{{"HOME", f.root.tmp.path.string()}};
  vektest::write_file(f.root.tmp.path / ".asoundrc", "pcm.!default { type null }\n");
  fs::path clip = f.root.tmp.path / "clip.mp4";
  make_media({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=15", "-t", "5", "-pix_fmt", "yuv420p", clip.string()});
  f.register_display(kDisplay);
  media_session(f, clip, cast::DeckKind::Video, std::nullopt);
  auto s = rc::receiver_new(f.dir, "", kDisplay, true);
  tick(s);
  ASSERT_TRUE(s.media);
  ASSERT_EQ(s.media_status, rc::line(LineCode::PreparingVideo));
  // The window's media tick takes the pictures; the status line shows the size first. The line
  // read above is the first seen: on a busy machine the decoder may know the size by the first tick.
  std::vector<rc::Line> seen{*s.media_status};
  std::optional<std::uint64_t> first_frame;
  bool changed = false;
  for (int i = 0; i < 300 && !changed; ++i) {
    std::this_thread::sleep_for(33ms);
    rc::receiver_update(s, rc::msg::MediaTick{});
    if (s.media_status && (seen.empty() || seen.back() != *s.media_status)) seen.push_back(*s.media_status);
    if (s.video_frame) {
      if (!first_frame) first_frame = s.video_frame->id();
      changed = s.video_frame->id() != *first_frame;
    }
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(seen, (std::vector{rc::line(LineCode::PreparingVideo), rc::plain_line("1280×720 · 15 fps")}));
  EXPECT_EQ(s.video_size, (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
  // A page turn within the media deck keeps the same playback.
  auto* playing = s.media.get();
  rc::load_page(s);
  EXPECT_EQ(s.media.get(), playing);
  // Another session takes the display: the video's ffmpeg ends, the audio starts.
  fs::path tone = f.root.tmp.path / "tone.wav";
  make_media({"-f", "lavfi", "-i", "sine=duration=30", tone.string()});
  EXPECT_EQ(children_named("ffmpeg"), 1);
  media_session(f, tone, cast::DeckKind::Audio, "audio/wav");
  tick(s);
  ASSERT_TRUE(s.media);
  EXPECT_FALSE(s.media->video());
  EXPECT_FALSE(s.video_frame);
  const fs::path wav = *s.media->wav_path();
  // Leaving the session stops the playback: no process of it, no WAV file.
  rc::leave_session(s);
  EXPECT_FALSE(s.media);
  EXPECT_EQ(children_named(""), 0);
  EXPECT_FALSE(fs::exists(wav));
}

}  // namespace
}  // namespace receivertest
