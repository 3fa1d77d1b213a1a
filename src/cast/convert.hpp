// Uploaded files turned into castable content: the file kinds told by name, the MIME table, the
// search-path lookup of the converters, and `convert_document`, which makes slide pictures of a
// picture, a PDF (pdftoppm) or an office document (soffice, then pdftoppm), text of a text file,
// or a media slide of audio and video. The converters run as argument vectors with a time limit,
// in a process group of their own that is killed, their children with them, when they pass it or
// end; they work in a folder of their own that is removed on every way out.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"
#include "cast/deck_build.hpp"

namespace veknative::cast {

enum class FileKind { Image, Pdf, Office, Markdown, Text, Audio, Video, Unsupported };

std::string file_extension(std::string_view name);
FileKind cast_file_kind(std::string_view name);
std::string_view mime_for_name(std::string_view name);
bool program_in_path(std::string_view program);

struct NeedsPages {
  FileKind kind;
};
struct TextUpload {};
struct MediaUpload {
  std::string_view mime;
};
struct Unsupported {};
using UploadClass = std::variant<NeedsPages, TextUpload, MediaUpload, Unsupported>;
UploadClass classify_upload(std::string_view name);

enum class IngestErrorKind { Unsupported, Corrupt, NeedsConverter, ConversionFailed };
// What went wrong, with the arguments each code names; whoever answers the upload words it.
enum class IngestProblem : std::uint8_t {
  EmptyFile,
  TooLarge,             // `number`: the limit in MiB
  UnsupportedType,      // the file's kind is none of those that can be cast
  NoText,               // a text file with nothing but white space
  PictureUnreadable,    // `detail`: the decoder's error
  PictureEncodeFailed,  // `detail`: the encoder's error
  MissingConverter,     // `subject`: the program ("pdftoppm" or "soffice")
  ToolCannotStart,      // `subject`: the program, `detail`: the system's error text
  ToolTimedOut,         // `subject`: the program, `number`: its limit in seconds
  OfficeFailed,         // soffice ended with an error
  OfficeMadeNoPdf,      // soffice ended without writing the PDF
  PdfRenderFailed,      // `detail`: the first line pdftoppm wrote to its error output, else "pdftoppm"
  PdfHasNoPages,
  WorkFiles,  // `detail`: the step on the work files that failed ("create <path>", …)
};
struct IngestError {
  IngestErrorKind kind;
  IngestProblem problem;
  std::string subject;
  std::string detail;
  std::uint64_t number = 0;
};

inline constexpr std::size_t kMaxUploadBytes = 268'435'456;
inline constexpr std::size_t kPictureAllocationLimit = 512u * 1024 * 1024;

struct ConvertOptions {
  // How long one run of soffice or pdftoppm may take.
  std::chrono::milliseconds tool_limit{std::chrono::minutes(3)};
  // How long the whole conversion may take, its runs together: each run has what is left of it at
  // most. An upload waits two minutes for its answer (the cast listeners' time for a request),
  // which leaves the deck's writing and the reply twenty seconds after a conversion that timed out.
  std::chrono::milliseconds total_limit{std::chrono::seconds(100)};
  // Where the work folders are made (the system's temporary folder when empty).
  std::filesystem::path temp_dir;
};

Result<IngestedUpload, IngestError> convert_document(std::string_view name, std::string bytes,
                                                     std::optional<std::string> title,
                                                     const ConvertOptions& options = {});

std::string title_from_file_name(std::string_view name);
std::string media_file_name(std::string_view name, DeckKind kind);
std::optional<std::uint32_t> page_number_of(const std::filesystem::path& path);

// A picture decoded (PNG or JPEG, within the allocation limit), fitted into 1920 on its longer
// side with a Lanczos-3 filter and encoded as PNG. Exposed for the benchmark and tests.
Result<PageImage, IngestError> picture_page(std::string_view bytes, std::string_view title);

}  // namespace veknative::cast
