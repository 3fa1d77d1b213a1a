// How decks come into being: from page pictures, from picture files (the --cast start-up mode),
// from an ingested upload (pictures or one media file) and from a markdown document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "cast/deck.hpp"
#include "cast/document.hpp"

namespace veknative::cast {

// The pixel size read from a picture's header (PNG, JPEG, GIF, WebP, BMP); none when unknown.
std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_size(std::string_view bytes);
// The picture format told by its first bytes: "png", "jpg", "gif", "webp", or none.
std::optional<std::string> picture_format(std::string_view bytes);

// A picture file as a page: its bytes unchanged, its extension when png, jpg, gif, jpeg or webp
// (else "png"), its name without extension as the title ("图片" without a name), its size.
Result<PageImage, Error> thumbnail_for_path(const std::filesystem::path& path);

struct UploadMedia {
  std::string file;  // "media/<name>" inside the deck folder
  std::string data;
  std::string mime;
  DeckKind kind = DeckKind::Video;
};

// What ingestion makes of an upload, and what `deck_from_upload` builds from.
struct IngestedUpload {
  std::string title;
  std::vector<PageImage> pages;
  std::optional<std::string> text;
  std::optional<UploadMedia> media;
  DeckKind kind = DeckKind::Image;
};

struct RenderBody {
  std::string markdown;
  std::optional<std::string> display_id;
  std::optional<std::string> title;
};
struct CreateMediaBody {
  std::string name;
  std::string data;
  std::optional<std::string> display_id;
  std::optional<std::string> title;
};
Result<RenderBody, std::string> read_render_body(std::string_view text);
Result<CreateMediaBody, std::string> read_create_media_body(std::string_view text);
// The same read of a body too large to hold twice: the text of `data` is taken out of the body's
// own buffer (which becomes `data`; the other members are read from a copy of the rest), so an
// upload lives in memory once. The body is left as it was when the read fails (the reader's
// error then counts its positions without the text of `data`).
Result<CreateMediaBody, std::string> take_create_media_body(std::string& text);

using NewDeck = std::pair<std::string, Deck>;  // deck id, deck

// The stored name of the index-th page (from 1): "pages/", the index padded to at least four
// digits, "." and the extension in lower case ("png" for one that is not plain letters and digits).
std::string page_file_name(std::size_t index, std::string_view ext);

Result<Deck, Error> deck_from_pages(const std::filesystem::path& base, std::string_view id,
                                    const std::vector<PageImage>& pages, const std::optional<std::string>& title);
Result<NewDeck, Error> deck_from_images(const std::filesystem::path& base, const std::vector<PageImage>& pages,
                                        const std::optional<std::string>& title);
Result<NewDeck, Error> deck_from_cli(const std::filesystem::path& base, const std::vector<std::filesystem::path>& paths,
                                     const std::optional<std::string>& title);
Result<NewDeck, Error> deck_from_upload(const std::filesystem::path& base, const IngestedUpload& upload);
Result<Deck, Error> write_document_map(const std::filesystem::path& base, std::string_view id, std::string_view text,
                                       std::string_view title, const DocumentMap& map);
Result<Deck, Error> deck_from_document(const std::filesystem::path& base, std::string_view id, std::string_view text,
                                       std::string_view title, const PageRenderer& renderer);
Result<NewDeck, Error> deck_from_document_dir(const std::filesystem::path& base, std::string_view text,
                                              std::string_view title, const PageRenderer& renderer);

}  // namespace veknative::cast
