// Records and pure helpers of the window's keyboard, link, pointer, reader and clipboard handling:
// what the App keeps for them and the helpers that decide what a clicked link or a pasted text
// names, where a markdown image comes from and how big the terminal is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/core/hash.hpp"
#include "app/core/message.hpp"
#include "toolkit/text/markdown.hpp"
#include "toolkit/runtime/task.hpp"
#include "vek/wire/rare.hpp"

namespace veknative::app {

// The system clipboard as the App writes texts to it; tests hand in a fake.
class TextClipboard {
 public:
  virtual ~TextClipboard() = default;
  // None on success, else the clipboard's error text.
  virtual std::optional<std::string> write_text(const std::string& text);
};

// What the parse of one reply's markdown yields for the App: the pictures it links (its images'
// references, in order; the transcript draws the reply from its text, so the parsed tree is not
// kept), with what it was parsed from: its length and a hash of its text, so that an edit that
// keeps the length is still noticed. Most replies link none: an entry of a long session's many is
// then three words.
struct CachedMarkdown {
  vek::wire::Rare<std::vector<std::string>> images;
  std::size_t length = 0;
  std::uint64_t hash = 0;
};
// The entries of a session's replies by their seq, in a vector in the order of the seqs: the
// replies are parsed in the order they come, so an entry goes at the end, and none costs a tree's
// node. Entries of replies before the last come in together (`add`), in one pass over the others.
class ParsedReplies {
 public:
  using value_type = std::pair<std::uint64_t, CachedMarkdown>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  // Room for `n` entries in all, made once: a long session's replies come by the ten thousand.
  void reserve(std::size_t n) { entries_.reserve(n); }
  iterator find(std::uint64_t seq);
  const_iterator find(std::uint64_t seq) const;
  std::size_t count(std::uint64_t seq) const { return find(seq) == end() ? 0 : 1; }
  // The entry of `seq`, an empty one put in where there was none.
  CachedMarkdown& operator[](std::uint64_t seq);
  // Puts these entries in, in any order, each replacing the one of its seq (of one seq given twice
  // the last counts).
  void add(std::vector<value_type> entries);
  template <class Pred>
  friend std::size_t erase_if(ParsedReplies& replies, Pred pred) {
    return std::erase_if(replies.entries_, pred);
  }

 private:
  std::vector<value_type> entries_;
};
// The entry of a reply of that text (parsed with its bare addresses made links).
CachedMarkdown parse_reply_markdown(std::string_view text);
// The hash a reply's entry keeps of its text.
std::uint64_t reply_text_hash(std::string_view text);

// What a clicked link names.
struct WebAddress {
  std::string url;
  friend bool operator==(const WebAddress&, const WebAddress&) = default;
};
struct LocalPath {
  std::string path;
  friend bool operator==(const LocalPath&, const LocalPath&) = default;
};
using LinkTarget = std::variant<std::monostate, WebAddress, LocalPath>;

// A web address (http or https with a host), a local file (a file URL or a relative or absolute
// path joined to `base`), or neither.
LinkTarget resolve_link_target(std::string_view link, const std::optional<std::string>& base);
// One pasted line as a path: file URLs converted, other URLs refused, "~/" joined to the home
// folder (`home`), relative paths joined to `base`.
std::optional<std::string> resolve_pasted_path(std::string_view line, const std::optional<std::string>& base,
                                               const std::optional<std::string>& home);
// The paths that the non-empty lines of a pasted text name (none when a line names no path or no
// line is left), not checked on the disk.
std::optional<std::vector<std::filesystem::path>> pasted_path_lines(std::string_view text,
                                                                    const std::optional<std::string>& base,
                                                                    const std::optional<std::string>& home);
// The existing files that every non-empty line of a pasted text names, or none.
std::optional<std::vector<std::filesystem::path>> pasted_file_paths(std::string_view text,
                                                                    const std::optional<std::string>& base,
                                                                    const std::optional<std::string>& home);
// As pasted_file_paths, when every file is also a picture.
std::optional<std::vector<std::filesystem::path>> pasted_image_paths(std::string_view text,
                                                                     const std::optional<std::string>& base,
                                                                     const std::optional<std::string>& home);

// The image references of parsed markdown blocks, containers walked in place.
void collect_markdown_images(const std::vector<toolkit::markdown::Item>& blocks, std::vector<std::string>& out);
// The local picture a markdown image reference names (relative ones joined to `base`), or none
// for web and data URLs, anchors and files that are no pictures.
std::optional<std::string> resolve_markdown_image(std::string_view reference, const std::optional<std::string>& base);

// A picture as the viewer holds it: its name and its encoded bytes (shared, never changed).
struct Picture {
  std::string name;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  friend bool operator==(const Picture&, const Picture&) = default;
};

// The bytes of a Host reply as a picture.
Picture picture_from_bytes(std::string name, const std::string& bytes);

// A picture the Host sent: an attachment by its id, or the bytes of a picture file by its path.
struct ArrivedPicture {
  bool attachment = false;
  std::string key;  // the attachment id or the file's path
  Picture picture;
  bool pane_shows = false;  // an attachment the files pane waits for
};

// The extensions of picture files, in the order the dialogs offer them.
inline constexpr const char* kPictureExtensions[] = {"png", "jpg", "jpeg", "gif", "webp", "bmp"};

// The file name offered when a picture is saved: its own name when that ends in a picture
// extension, else the name ("image" without one) and the extension of the bytes' format.
std::string picture_save_name(const Picture& picture);

// Background tasks of the native dialogs and the clipboard, each answering with one message:
// an image for the composer (AttachPicked), the viewer's picture on the clipboard (PictureCopied)
// or the place the user chooses to save it at (PictureSaveChosen, with no path when the dialog was
// cancelled).
toolkit::Task pick_attachment_image();
toolkit::Task copy_picture_to_clipboard(Picture picture);
// A copy's failure when the picture's bytes are no picture (any other failure is the system's words).
inline constexpr std::string_view kPictureUndecodable = "picture undecodable";
toolkit::Task save_picture_as(Picture picture, std::string suggested_name);
// The native folder dialog, with the title given (none: the system's own); the maker turns the chosen
// folder (none when cancelled) into the answer.
toolkit::Task choose_folder(std::function<Message(std::optional<std::string>)> maker, std::string title = {});

// The message that a menu-bar entry stands for (its command byte); none for a command no feature
// registered (or a hint line's).
std::optional<Message> menu_command_message(std::uint8_t command);

// Files can be dragged into the window unless it runs on native Wayland.
bool file_drop_available(const std::function<std::optional<std::string>(const char*)>& env);

}  // namespace veknative::app
