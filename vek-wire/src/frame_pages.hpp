// The parser's buffers a frame's records are read from and into, reached past its interface, and
// the pages of a long frame's buffers while they are read. Part of frame_records.cpp, the one file
// that includes it (its names are that file's own).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <simdjson.h>

#include "vek/sys/huge_pages.hpp"

namespace vek::wire {

namespace {

namespace od = simdjson::ondemand;

// The parser's first stage writes the positions of the frame's tokens into a buffer of four bytes
// for each byte of text. For a frame of megabytes that buffer is a mapping of its own, fresh for
// each frame and given back after it, and faulting in the megabytes the tokens fill a page of
// 4 KiB at a time cost about a fifth of decoding a 10 MiB snapshot; in pages of 2 MiB it costs a
// few faults. The parser keeps the buffer to itself, so it is reached through the one door the
// language leaves to a private member: an explicit instantiation's template argument.
// (The same buffer is where the values of the records are read from, see from_tokens.)
using ParserImplementation = std::unique_ptr<simdjson::internal::dom_parser_implementation> od::parser::*;
ParserImplementation parser_implementation();
template <ParserImplementation member>
struct ParserImplementationAccess {
  friend ParserImplementation parser_implementation() { return member; }
};
template struct ParserImplementationAccess<&od::parser::implementation>;
// The buffer its strings are unescaped into (five thirds of a byte for each byte of text), the
// same way.
using ParserStrings = std::unique_ptr<std::uint8_t[]> od::parser::*;
ParserStrings parser_strings();
template <ParserStrings member>
struct ParserStringsAccess {
  friend ParserStrings parser_strings() { return member; }
};
template struct ParserStringsAccess<&od::parser::string_buf>;
// The document's place in the text, whose string position says how far the strings filled that
// buffer.
using DocumentIterator = od::json_iterator od::document::*;
DocumentIterator document_iterator();
template <DocumentIterator member>
struct DocumentIteratorAccess {
  friend DocumentIterator document_iterator() { return member; }
};
template struct DocumentIteratorAccess<&od::document::iter>;
// And that place's token, to move it past a value read without the parser's interface.
using JsonIteratorTokens = od::token_iterator od::json_iterator::*;
JsonIteratorTokens json_iterator_tokens();
template <JsonIteratorTokens member>
struct JsonIteratorTokensAccess {
  friend JsonIteratorTokens json_iterator_tokens() { return member; }
};
template struct JsonIteratorTokensAccess<&od::json_iterator::token>;

// The pages of a long frame's buffers while its records are read. Where the caller gives its text
// up, the text's pages already read move into the strings' buffer a stretch ahead of the strings
// (they are in memory already, so the system need not clear fresh ones for the strings: that costs
// about as much as reading the text), and those that do not go back; the first stretch of the
// strings, which fills before any text is read, and all of them where the text is kept or the
// system moves no pages, are given by helpers a stretch ahead of the strings (not all at once: the
// strings fill less than the text, and the text is still there). So the text and its strings are
// not all held at once.
class FramePages {
 public:
  static constexpr std::size_t kAhead = std::size_t{32} << 20;
  // How far behind the reading the text is kept, and how much of it goes back at once.
  static constexpr std::size_t kBehind = std::size_t{1} << 20;
  static constexpr std::size_t kStep = std::size_t{16} << 20;
  // The strings' part given fresh where the text's pages move to them: as far as the strings may
  // reach before the first of the text goes (they fill no more bytes than the text read).
  static constexpr std::size_t kFresh = kBehind + kStep + 2 * sys::kHugePage;

  FramePages(od::document& doc, std::uint8_t* strings, std::size_t strings_bytes, char* text, std::size_t text_bytes)
      : doc_(&doc),
        strings_end_(strings + strings_bytes),
        text_(text),
        text_bytes_(text_bytes),
        moving_(text != nullptr) {
    if (!strings) return;
    const std::size_t fresh = moving_ ? std::min(strings_bytes, kFresh) : strings_bytes;
    strings_ahead_ = sys::PagesAhead(strings, fresh, kAhead);
    given_to_ = strings + fresh;
  }
  // After a record: the strings' pages given ahead, the text's read moved to them or given back.
  // False where the strings' room could not be kept whole (nothing more may be read into it).
  bool step() {
    od::json_iterator& it = doc_->*document_iterator();
    std::uint8_t* const strings_at = it.string_buf_loc();
    strings_ahead_.reached(strings_at);
    if (!text_) return true;
    const std::size_t at = *it.position();  // where the next token begins
    if (at < given_back_ + kBehind + kStep || at > text_bytes_) return true;
    // On a huge page's bound where pages move, so that only whole ones do (and none is split).
    char* const to = down(text_ + at - kBehind, moving_ ? sys::kHugePage : 4096);
    if (moving_ && !move_to_strings(text_ + given_back_, to, strings_at)) return false;
    sys::release_pages(text_ + given_back_, to);  // what did not move (what did reads as zeros already)
    given_back_ = static_cast<std::size_t>(to - text_);
    text_gone_ = true;
    return true;
  }
  bool text_gone() const { return text_gone_; }
  // No more of the strings' pages given (before what they left of them goes back).
  void stop() { strings_ahead_.stop(); }

 private:
  template <class T>
  static T* down(T* p, std::uintptr_t to) {
    return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(p) & ~(to - 1));
  }
  template <class T>
  static T* up(T* p, std::uintptr_t to) {
    return reinterpret_cast<T*>((reinterpret_cast<std::uintptr_t>(p) + to - 1) & ~(to - 1));
  }

  // The whole huge pages of the text's [from, to) to the strings' room past what they may have
  // written, as far as kAhead past where they are.
  bool move_to_strings(char* from, char* to, std::uint8_t* strings_at) {
    char* const source = up(from, sys::kHugePage);
    std::uint8_t* const target = std::max(up(given_to_, sys::kHugePage), up(strings_at, sys::kHugePage));
    const bool near_end = static_cast<std::size_t>(strings_end_ - strings_at) <= kAhead;
    std::uint8_t* const limit = down(near_end ? strings_end_ : up(strings_at + kAhead, sys::kHugePage), sys::kHugePage);
    if (source >= down(to, sys::kHugePage) || target >= limit) return true;
    const auto bytes =
        std::min(static_cast<std::size_t>(down(to, sys::kHugePage) - source), static_cast<std::size_t>(limit - target));
    switch (sys::move_pages(source, target, bytes)) {
      case sys::PagesMoved::moved: given_to_ = target + bytes; return true;
      case sys::PagesMoved::not_moved:
        // From here on the strings' pages are given fresh, as where the text is kept.
        moving_ = false;
        strings_ahead_ = sys::PagesAhead(given_to_, static_cast<std::size_t>(strings_end_ - given_to_), kAhead);
        strings_ahead_.reached(strings_at);
        return true;
      case sys::PagesMoved::room_lost: break;
    }
    return false;
  }

  od::document* doc_;
  sys::PagesAhead strings_ahead_;
  std::uint8_t* strings_end_;
  std::uint8_t* given_to_ = nullptr;  // the strings' room up to here is given (fresh or moved)
  char* text_;
  std::size_t text_bytes_;
  std::size_t given_back_ = 0;
  bool moving_;
  bool text_gone_ = false;
};

}  // namespace

}  // namespace vek::wire
