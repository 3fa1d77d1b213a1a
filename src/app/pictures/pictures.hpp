// The pictures of the open session as the picture viewer steps through them: images attached to
// prompts and replies, and pictures that replies link from the session's folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/input.hpp"

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app {

class App;
class Clock;
class EffectSink;
struct PicturesSlice;

// One picture of the session: an attachment (by id) or a linked local file (by path), with what
// the caches held for it when the list was built.
struct PictureRecord {
  std::optional<Picture> cached;
  std::string label;
  std::optional<std::string> attachment_id;
  std::optional<std::string> path;
  friend bool operator==(const PictureRecord&, const PictureRecord&) = default;
};

// The session's pictures in transcript order; within an item attachments come before linked
// pictures; attachment ids and paths are each listed once, at their first place.
std::vector<PictureRecord> session_pictures(const model::SessionModel& model, const PicturesSlice& pictures,
                                            const ParsedReplies& replies);
// Where the shown picture stands in session_pictures (never while a composer image is shown);
// `pane_image_key` is the attachment the files pane shows.
std::optional<std::size_t> current_picture_index(const model::SessionModel& model, const PicturesSlice& pictures,
                                                 const ParsedReplies& replies,
                                                 const std::optional<std::string>& pane_image_key);
// Whether a linked picture is still worth waiting for: false only once 10 s have passed since it
// was asked for.
bool image_still_pending(const PicturesSlice& pictures, const std::string& path,
                         std::chrono::steady_clock::time_point now);
// The App's forms of the three, read from its records (context.cpp).
std::vector<PictureRecord> session_pictures(const App& app);
std::optional<std::size_t> current_picture_index(const App& app);
bool image_still_pending(const App& app, const std::string& path);

// The viewer closes, and what it showed and the last copy's or save's result go.
void close_picture_viewer(PicturesSlice& pictures);
// The picture the viewer shows: a picture a reply links, the composer's staged picture (`staged`:
// the bytes of the composer's image or file of that name, none when it holds none), or the files
// pane's picture (`pane_image`, with the attachment's arrived bytes when `pane_image_key` names
// one); none while the viewer is closed or its bytes have not arrived.
std::optional<Picture> viewer_picture(const PicturesSlice& pictures, const std::shared_ptr<const std::string>& staged,
                                      const std::optional<Picture>& pane_image,
                                      const std::optional<std::string>& pane_image_key);

// Opening a linked picture in the viewer: the composer image and the last result go, and the file
// is fetched unless it arrived.
void open_linked_picture(PicturesSlice& pictures, const std::string& path, const std::string& label,
                         std::chrono::steady_clock::time_point now, EffectSink& effects);
// What the files pane shows of an attachment the viewer opened on: its name, its caption, and its
// picture once it arrived.
struct AttachmentShown {
  std::string attachment_id;
  std::string label;
  std::string caption;
  std::optional<Picture> picture;
};
// Opening an attachment of the selected session in the viewer (asked for unless it arrived);
// none when the session holds no such attachment.
std::optional<AttachmentShown> open_attachment_picture(PicturesSlice& pictures, const model::SessionModel& model,
                                                       const std::string& attachment_id, EffectSink& effects);
// The items whose pictures are wanted now: those within reach of the transcript's view.
struct ItemsInReach {
  std::size_t first = 0, last = SIZE_MAX;  // items first .. last - 1
};
// Asks the Host for the media of the selected session's items within reach not yet arrived or
// asked for: each attachment once, and the pictures the replies link (at most every 400 ms); the
// slice remembers which items name media until the items change, so a step reads only the items
// within reach.
void request_missing_media(PicturesSlice& pictures, const model::SessionModel& model, const ParsedReplies& replies,
                           const Clock& clock, ItemsInReach within, EffectSink& effects);

// "{media type} · {width}×{height}" with the sizes as whole numbers.
std::string attachment_caption(const std::string& media_type, double width, double height);
// The picture is kept for the transcript and the viewer, and the viewer waits no longer for the
// one it shows: the linked file, else (unlinked) the files pane's attachment.
void keep_arrived_picture(PicturesSlice& pictures, ArrivedPicture arrived);

}  // namespace veknative::app
