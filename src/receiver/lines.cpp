#include "receiver/lines.hpp"

#include "ui/text_keys/receiver.hpp"
#include "ui/texts.hpp"

namespace veknative::receiver {

std::string line_text(const Line& l) {
  constexpr base::UiLanguage language = kWindowLanguage;
  namespace K = ui::text_key;
  auto text = [&](ui::UiTextKey key) { return std::string(ui::ui_text(language, key)); };
  switch (l.code) {
    case LineCode::MixedDeckNotBuilt: return text(K::MixedPresentationsNotSupported);
    case LineCode::PageNotReady:
      return ui::ui_text_fill(language, K::PagePageNotReady, {{"page", std::to_string(l.number)}});
    case LineCode::PreparingVideo: return text(K::PreparingVideo);
    case LineCode::PreparingAudio: return text(K::PreparingAudio);
    case LineCode::PlaybackFinished: return text(K::PlaybackFinished);
    case LineCode::Playing: return text(K::Playing);
    case LineCode::ToolCannotStart:
      return ui::ui_text_fill(language, K::ToolCouldNotStart, {{"tool", l.subject}, {"reason", l.detail}});
    case LineCode::AudioDecodeFailed: return text(K::AudioDecodingFailedFile);
    case LineCode::NoAudioPlayer: return text(K::NoAudioOutputAvailable);
    case LineCode::VideoSizeUnknown: return ui::ui_text_fill(language, K::CouldNotReadVideos, {{"file", l.subject}});
    case LineCode::Plain: break;
  }
  return l.subject;
}

}  // namespace veknative::receiver
