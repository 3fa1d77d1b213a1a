// How a file is treated, decided from its name alone.
#pragma once

#include <cstdint>
#include <string_view>

namespace veknative::model {

enum class PreviewKind : std::uint8_t { Markdown, Html, Svg, Image, Text, Binary };

// Kind by the extension of the path's file name (ASCII case-insensitive); `Text` when unknown.
PreviewKind preview_kind_for_path(std::string_view path);

// The whole text ends with an image extension (.png, .jpg, .jpeg, .gif, .webp, .bmp).
bool is_image_path(std::string_view path);

// The whole text ends with ".md" or ".markdown".
bool is_markdown_path(std::string_view path);

// The Host refused a file because it is not text.
bool is_not_text_error(std::string_view code, std::string_view message);

// A text the Host read from a file that is no text (a program, an archive): a zero byte among its
// first 8 KiB, or replacement characters (four or more) for a tenth of them or more.
bool looks_binary(std::string_view text);

}  // namespace veknative::model
