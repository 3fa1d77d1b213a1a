// Page steps, index wrapping and picture files as cast pages.
#include "app/cast/pages.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <fstream>
#include <string_view>

#include "base/fixed_texts.hpp"
#include "base/text.hpp"
#include "cast/deck_build.hpp"

namespace veknative::app::cast_feature {

std::int32_t step_cast_page(std::int32_t current, std::int32_t delta, std::int32_t pages) {
  const std::int64_t last = pages > 0 ? pages : 1;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{current} + delta, 1, last));
}

std::int32_t wrap_index(std::int32_t value, std::int32_t count) {
  const std::int64_t n = count;
  return static_cast<std::int32_t>(((std::int64_t{value} % n) + n) % n);
}

namespace {

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string format_by_extension(const std::filesystem::path& path) {
  std::string ext = base::ascii_lower(path.extension().string());
  if (!ext.empty()) ext.erase(0, 1);
  for (const char* known : {"jpeg", "webp", "png", "jpg", "gif"})
    if (ext == known) return ext;
  return "png";
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content, chunk(65536, '\0');
  // The stream's own reads: a read error (a folder's) sets its bad bit rather than throwing.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
    content.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return content;
}

Result<PictureFile, Error> load_picture_file(const std::filesystem::path& path) {
  errno = 0;
  auto content = read_whole_file(path);
  if (!content) return err(Error("read " + path.string(), {std::generic_category().message(errno ? errno : EIO)}));
  PictureFile file;
  file.bytes.assign(content->begin(), content->end());
  if (auto size = cast::picture_size(as_text(file.bytes))) {
    file.width = size->first;
    file.height = size->second;
  }
  file.format = format_by_extension(path);
  const std::string name = path.filename().string();
  file.name = name.empty() ? std::string(fixed_texts::kPicture) : name;
  return file;
}

CastPage page_from_picture(std::string label, const Picture& picture) {
  CastPage page;
  page.label = std::move(label);
  page.image = picture.bytes;
  if (picture.bytes) page.format = cast::picture_format(as_text(*picture.bytes)).value_or("png");
  return page;
}

std::optional<CastPage> page_from_file(std::string label, const std::filesystem::path& path) {
  auto file = load_picture_file(path);
  if (!file) return std::nullopt;
  CastPage page;
  page.label = std::move(label);
  page.format = file->format;
  page.image = std::make_shared<const std::vector<std::uint8_t>>(std::move(file->bytes));
  return page;
}

}  // namespace veknative::app::cast_feature
