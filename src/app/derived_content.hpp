// Derived view content on the records that hold it: parsed markdown kept beside its source and
// rebuilt only when the source's cache key (path and text length) changes. Each rebuild counts in
// `derived_builds`; the code reader follows its source and closes with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app {

struct Picture;  // kit/input.hpp
// The records the derived content lives on (their folders' state.hpp), named here rather than
// through app/records.hpp, whose list follows the feature folders a build adds.
struct ComposerSlice;
struct FilesSlice;
struct PicturesSlice;
struct TranscriptSlice;

// The live reply of the selected session as the session model holds it.
void refresh_reply_text(TranscriptSlice& transcript, const model::SessionModel& session_model);
// The files pane's markdown file.
void refresh_tree_preview(FilesSlice& files, std::uint8_t appearance, std::uint64_t& derived_builds);
// The file preview's markdown and its source text.
void refresh_file_preview(FilesSlice& files, std::uint8_t appearance, std::uint64_t& derived_builds);
// Both, and the reader that follows their text: what a change of the files' texts brings in line.
void refresh_files_derived(FilesSlice& files, std::uint8_t appearance, std::uint64_t& derived_builds);
// The bytes of the composer's staged image (else file) of that name; none when it holds none.
std::shared_ptr<const std::string> staged_picture_bytes(const ComposerSlice& composer, const std::string& name);
// The picture the viewer shows: a picture of a message, an image of the composer, or the files
// pane's picture; none while the viewer is closed or its bytes have not arrived.
std::optional<Picture> viewer_picture(const PicturesSlice& pictures, const ComposerSlice& composer,
                                      const FilesSlice& files);

}  // namespace veknative::app
