// The connected window of the frame tests that open session "s1" with pictures in its items.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app_harness.hpp"
#include "app_operations.hpp"
#include "model/transcript.hpp"

namespace veknative::app::testing {

inline vek::wire::ImagePart image(std::string id, std::optional<std::string> name = std::nullopt) {
  vek::wire::ImagePart p;
  p.attachment_id = std::move(id);
  p.name = std::move(name);
  p.media_type = "image/png";
  p.width = 640;
  p.height = 480;
  return p;
}

inline vek::wire::TranscriptEntry media_user(std::uint64_t seq, std::string text,
                                             std::vector<vek::wire::ImagePart> images = {}) {
  return vek::wire::TranscriptEntry{vek::wire::TranscriptEntry::User{std::move(text), std::move(images), seq}};
}
inline vek::wire::TranscriptEntry media_reply(std::uint64_t seq, std::string text,
                                              std::vector<vek::wire::ImagePart> images = {}) {
  return vek::wire::TranscriptEntry{vek::wire::TranscriptEntry::Assistant::of(std::move(text), "", std::move(images), seq)};
}

// A connected English window listing the workspace "w1", which opens session "s1" (folder /w/).
struct MediaWindow : ConnectedWindow {
  // Opens "s1" with these items; the markdown of its replies is parsed, and the features follow the selection.
  void open(std::vector<vek::wire::TranscriptEntry> items, std::optional<std::string> cwd = std::string("/w/")) {
    model::SessionTranscript t;
    t.session_id = "s1";
    t.cwd = std::move(cwd);
    t.items = std::move(items);
    app().session_model.selected_session_id = "s1";
    app().session_model.open_session = std::move(t);
    testing::refresh_transcript_markdown(app());
    h.tick();  // the features follow the selection
  }
};

}  // namespace veknative::app::testing
