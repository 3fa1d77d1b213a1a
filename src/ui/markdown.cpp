#include "ui/markdown.hpp"

#include <cmark-gfm.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "ui/helpers.hpp"
#include "ui/markdown_blocks.hpp"
#include "ui/markdown_parsed.hpp"
#include "ui/markdown_pieces.hpp"
#include "ui/markdown_scan.hpp"

namespace veknative::ui {

using namespace veknative::toolkit;

namespace {

using md::BlockRenderer;
using md::Document;
using md::kLoneParagraphBytes;
using md::lone_paragraph_end;
using md::paragraph_group;
using md::ParagraphLook;
using md::piece_starts;
using md::source_range;

// Byte offsets of line starts (1-based line numbers index into it).
std::vector<std::size_t> line_starts(std::string_view s) {
  std::vector<std::size_t> out{0, 0};
  for (std::size_t i = s.find('\n'); i != std::string_view::npos; i = s.find('\n', i + 1)) out.push_back(i + 1);
  out.push_back(s.size());
  return out;
}

// Link reference definitions change how other blocks render; they are part of every block's key.
// Adds a line that may define a link reference to `defs`.
void add_reference_line(std::string_view line, std::string& defs) {
  std::size_t k = line.find_first_not_of(' ');
  if (k != std::string_view::npos && k <= 3 && line[k] == '[' && line.find("]:") != std::string_view::npos) {
    defs.append(line);
    defs += '\n';
  }
}

// Adds the reference lines among the whole lines of `s` from `from` on; `from` ends at the start of
// the last line, which has no line end yet.
void add_reference_lines(std::string_view s, std::size_t& from, std::string& defs) {
  while (from < s.size()) {
    std::size_t e = s.find('\n', from);
    if (e == std::string_view::npos) return;
    add_reference_line(s.substr(from, e - from), defs);
    from = e + 1;
  }
}

// The hash of the reference lines of `s` when `defs` holds those of its lines before `from`.
std::uint64_t reference_lines_hash(std::string_view s, std::size_t from, std::string defs) {
  add_reference_lines(s, from, defs);
  if (from < s.size()) add_reference_line(s.substr(from), defs);
  return siphash13(defs);
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

std::uint64_t float_bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A document of more top-level blocks or bytes than these (a long reply, mostly paragraphs) shows
// each run of top-level paragraphs (up to kParagraphGroup of them), however short, as one block
// whose paragraphs are made and shaped as they come into view; one of more bytes is parsed in
// pieces of about kPieceBytes, one after the other (their nodes are let go before the next is
// parsed). A group keeps its height while paragraphs of it are still estimated; a short one (a few
// paragraphs between headings and lists) takes its drawn height as it comes into view.
constexpr std::size_t kLongDocumentBlocks = 256;
constexpr std::size_t kLongDocumentBytes = 64 << 10;
constexpr std::size_t kPieceBytes = 64 << 10;
constexpr std::size_t kParagraphGroup = 1024;
// The kind a group of paragraphs has in a block's key (no node type is as large).
constexpr std::uint64_t kParagraphGroupKind = 0x10000;

std::size_t top_level_blocks(cmark_node* root) {
  std::size_t out = 0;
  for (cmark_node* n = cmark_node_first_child(root); n; n = cmark_node_next(n)) ++out;
  return out;
}

// The last node of the group that starts at `n`: the paragraphs, headings and simple lists that
// follow it, up to a group's; none when `n` is none of those.
cmark_node* group_end(const BlockRenderer& r, cmark_node* n) {
  if (!md::groupable(r, n)) return nullptr;
  cmark_node* last = n;
  std::size_t count = 1;
  for (; count < kParagraphGroup; ++count) {
    cmark_node* next = cmark_node_next(last);
    if (!next || !md::groupable(r, next)) break;
    last = next;
  }
  return last;
}

// Parses `part` whole or (`in_pieces`) in the pieces piece_starts finds, one after the other, and
// calls `each(root, line_base)` with each piece's document while it lives: its lines are those of
// `part` after line `line_base`. Within a piece of more than kLoneParagraphBytes, a paragraph of
// as many bytes that stands between places to parse apart is given to `lone(from, to)` (its bytes,
// to its last line's end) instead, unparsed, unless that gives false.
// The documents (or pieces of them) parsed since the program started.
std::atomic<std::size_t> documents_parsed{0};

// In pieces, the plain stretches of each piece are not parsed: each group of their blocks is given
// to `plain(from, to, blocks, base)` (the blocks' bytes counted from `base`).
template <class Each, class Lone, class Plain>
void parse_pieces(std::string_view part, const std::vector<std::size_t>& lines, bool in_pieces, Each&& each,
                  Lone&& lone, Plain&& plain) {
  const auto parse_whole = [&](std::size_t from, std::size_t to) {
    Document doc(part.substr(from, to - from));
    documents_parsed.fetch_add(1, std::memory_order_relaxed);
    each(doc.root, int(std::lower_bound(lines.begin() + 1, lines.end(), from) - lines.begin()) - 1);
  };
  const auto parse = [&](std::size_t from, std::size_t to) {
    if (!in_pieces) return parse_whole(from, to);
    for (const md::Stretch& stretch : md::plain_stretches(part.substr(from, to - from), kParagraphGroup)) {
      if (stretch.blocks.empty())
        parse_whole(from + stretch.from, from + stretch.to);
      else
        plain(from + stretch.from, from + stretch.to, stretch.blocks, from);
    }
  };
  const std::vector<std::size_t> starts = in_pieces ? piece_starts(part, kPieceBytes) : std::vector<std::size_t>{0};
  std::vector<std::size_t> every;  // every place to parse apart, found once a piece is that long
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t from = starts[i], to = i + 1 < starts.size() ? starts[i + 1] : part.size();
    if (!in_pieces || to - from <= kLoneParagraphBytes) {
      parse(from, to);
      continue;
    }
    if (every.empty()) every = piece_starts(part, 0);
    std::size_t parsed = from;  // the piece before this is parsed
    const auto first = std::upper_bound(every.begin(), every.end(), from),
               last = std::lower_bound(every.begin(), every.end(), to);
    for (auto it = first - 1; it != last; ++it) {
      const std::size_t at = std::max(*it, from), end = it + 1 != last ? *(it + 1) : to;
      if (end - at <= kLoneParagraphBytes) continue;
      const std::size_t ends = lone_paragraph_end(part.substr(at, end - at));
      if (ends == 0) continue;
      if (at > parsed) parse(parsed, at);
      parsed = lone(at, at + ends) ? end : at;
    }
    if (parsed < to) parse(parsed, to);
  }
}

// The reference lines of all of `s`.
std::string reference_lines_of(std::string_view s) {
  std::string defs;
  std::size_t from = 0;
  add_reference_lines(s, from, defs);
  if (from < s.size()) add_reference_line(s.substr(from), defs);
  return defs;
}

}  // namespace

struct MarkdownBlockCache::Entry {
  Element element;
  std::uint64_t text_blocks = 0, code_blocks = 0;
  std::vector<std::uint64_t> ids;
  std::optional<TextSelection> selection;
  // Its paragraphs whose ids are found as they are needed: a selection made in one is found there.
  std::vector<std::shared_ptr<ParagraphIds>> paragraph_ids;
};

struct MarkdownBlockCache::Impl {
  std::unordered_map<std::uint64_t, Entry> current, previous;
  // The last document and its top-level blocks in order, for documents that only grow.
  // The last document as its size and hash (its text is the caller's: a reply's stays in its
  // record and is not held twice).
  std::size_t last_size = 0;
  std::uint64_t last_hash = 0;
  // Where the last document lay when it was a shared text, and what held it: while that memory is
  // still held, the same bytes there are the same text (a shared text never changes).
  const char* last_data = nullptr;
  std::weak_ptr<const void> last_owner;
  bool last_hash_known = false;  // last_hash is the last document's (not for a shared or growing text)
  // The key of the last document when it was a growing text, and the hash of its ends.
  std::uint64_t last_growing = 0, last_ends = 0;
  // The reference lines among the whole lines of the last document before references_read.
  std::string reference_lines;
  std::size_t references_read = 0;
  std::uint64_t last_look = 0;
  struct Placed {
    std::size_t start = 0;
    std::uint64_t key = 0;
    Element element;
    std::uint64_t text_blocks = 0, code_blocks = 0;
    // The text and code blocks from the document's start through this block.
    std::uint64_t text_after = 0, code_after = 0;
  };
  std::vector<Placed> order;
  std::size_t first_unkept = SIZE_MAX;  // the first block of `order` never reused without a parse
  // The selection the last document was built for: while it stays, every kept block still shows it.
  std::optional<TextSelection> last_selection;
  bool built = false;
  // Runs of kRun consecutive top-level blocks kept as one lazy element while their blocks are the
  // same elements: a growing document matches and lays out only its last runs.
  struct Run {
    std::uint64_t key = 0;
    std::vector<const Widget*> blocks;
    Element element;
  };
  std::vector<Run> runs;
  // The whole column of the last document, handed out again while nothing it shows changed.
  Element whole;
  bool whole_ok = false;  // every block of it was cacheable
  std::uint64_t whole_doc = 0, whole_key = 0, generation = 0;
  std::uint64_t whole_text_blocks = 0, whole_code_blocks = 0;
};

MarkdownBlockCache::MarkdownBlockCache() : impl_(std::make_unique<Impl>()) {}
MarkdownBlockCache::~MarkdownBlockCache() = default;
std::size_t MarkdownBlockCache::size() const { return impl_->current.size(); }

SipHasher content_hash_start(std::uint64_t key, std::uint64_t index, std::string_view kind) {
  // The two numbers as 16 little-endian bytes, then each text ended by 0xFF (the numbers have a
  // fixed width and need no end mark).
  char head[16];
  for (int i = 0; i < 8; ++i) {
    head[i] = static_cast<char>(key >> (8 * i));
    head[8 + i] = static_cast<char>(index >> (8 * i));
  }
  SipHasher h;
  h.write({head, 16});
  h.write(kind);
  h.write("\xFF");
  return h;
}

std::uint64_t content_hash_finish(SipHasher& h) {
  h.write("\xFF");
  return h.finish();
}

std::uint64_t content_hash(std::uint64_t key, std::uint64_t index, std::string_view kind, std::string_view text) {
  SipHasher h = content_hash_start(key, index, kind);
  h.write(text);
  return content_hash_finish(h);
}

namespace {

// The hash of a text's first and last few KiB.
std::uint64_t ends_hash(std::string_view s) {
  constexpr std::size_t kEnds = 4 << 10;
  return siphash13_parts({s.substr(0, kEnds), s.substr(s.size() - std::min(s.size(), kEnds))});
}

std::uint64_t look_key(std::uint64_t references, const MarkdownSettings& settings, const MarkdownViewer& viewer) {
  std::uint64_t look = 0;
  look = mix(look, viewer.key);
  look = mix(look, float_bits(viewer.palette.background.r) ^ (std::uint64_t(float_bits(viewer.palette.text.r)) << 32));
  look = mix(look, (viewer.language == UiLanguage::Chinese ? 1 : 0) | (viewer.local_images ? 2 : 0) |
                       (viewer.export_mode ? 4 : 0) | (no_gradients() ? 8 : 0) |
                       (settings.inlines == InlineLook::Reader ? 16 : 0));
  look = mix(look, float_bits(settings.text_size) ^ (std::uint64_t(float_bits(settings.code_size)) << 32));
  look = mix(look, float_bits(settings.spacing));
  for (float h : settings.heading_sizes) look = mix(look, float_bits(h));
  return mix(look, references);
}

bool entry_usable(const MarkdownBlockCache::Entry& e, const std::optional<TextSelection>& sel) {
  bool holds = sel && (std::find(e.ids.begin(), e.ids.end(), sel->id) != e.ids.end() ||
                       std::any_of(e.paragraph_ids.begin(), e.paragraph_ids.end(), [&](const auto& ids) {
                         return ids->paragraph_of(sel->id) || ids->unfound_paragraph_of(sel->id);
                       }));
  bool had = e.selection.has_value();
  return (!holds && !had) || (holds && had && *e.selection == *sel);
}

}  // namespace

std::size_t markdown_documents_parsed() { return documents_parsed.load(std::memory_order_relaxed); }

Element markdown_view(std::string_view source, const MarkdownSettings& settings, MarkdownViewer& viewer,
                      MarkdownBlockCache* cache) {
  BlockRenderer r{settings, viewer, true, {}};
  // The look of a long document's paragraph groups, made once it has any.
  std::shared_ptr<ParagraphLook> paragraph_look;
  const auto look_of_paragraphs = [&](std::string references) {
    if (!paragraph_look)
      paragraph_look =
          std::make_shared<ParagraphLook>(ParagraphLook{viewer.palette, settings.inlines, std::move(references)});
    return paragraph_look;
  };
  const bool long_document = !viewer.export_mode && source.size() > kLongDocumentBytes;
  if (!cache) {
    Elements blocks;
    const std::vector<std::size_t> lines = line_starts(source);
    const std::string references = reference_lines_of(source);
    parse_pieces(
        source, lines, long_document && references.empty(),
        [&](cmark_node* root, int line_base) {
          const bool group = long_document || (!viewer.export_mode && top_level_blocks(root) > kLongDocumentBlocks);
          for (cmark_node* n = cmark_node_first_child(root); n; n = cmark_node_next(n)) {
            cmark_node* const last = group ? group_end(r, n) : nullptr;
            if (!last) {
              blocks.push_back(r.block(n, settings.spacing, 0));
              continue;
            }
            blocks.push_back(paragraph_group(r, n, last, source, lines, line_base, look_of_paragraphs(references)));
            n = last;
          }
        },
        [&](std::size_t from, std::size_t to) {
          auto group = paragraph_group(r, {{from, to, std::nullopt}}, source, look_of_paragraphs(references));
          if (group) blocks.push_back(std::move(*group));
          return group.has_value();
        },
        [&](std::size_t, std::size_t, const std::vector<md::PlainBlock>& plain, std::size_t base) {
          blocks.push_back(
              *paragraph_group(r, md::grouped_paragraphs(r, plain, base), source, look_of_paragraphs(references)));
        });
    return column(std::move(blocks)).spacing(settings.spacing).width(fill());
  }

  auto& impl = *cache->impl_;
  const auto& sel = viewer.app ? viewer.app->selection : std::nullopt;
  // A document that only grew: its reference lines are read from where the last reading stopped,
  // and its text is compared by hashes, not again byte for byte (the hash of its first bytes as long
  // as the last one was, and of the whole). A reply's text shared with its record is known without
  // reading it at all: where it lay last time, still held there, it is the same text (a shared text
  // never changes), and such a text is never hashed whole (it does not grow either).
  const bool shared =
      !source.empty() && viewer.shared_source.data() == source.data() && viewer.shared_source.size() == source.size();
  const std::weak_ptr<const void> owner = shared ? viewer.shared_source.held() : std::weak_ptr<const void>();
  const bool same_memory = shared && impl.last_data == source.data() && impl.last_size == source.size() &&
                           !owner.expired() && !owner.owner_before(impl.last_owner) &&
                           !impl.last_owner.owner_before(owner);
  // A growing text the caller keys is the last one with more at its end while its key stays, its
  // first and last bytes as they were (a text begun anew under the same key reads otherwise there);
  // it is never hashed whole either.
  const bool keyed = viewer.growing != 0;
  const bool grows = keyed && viewer.growing == impl.last_growing && source.size() >= impl.last_size &&
                     ends_hash(source.substr(0, impl.last_size)) == impl.last_ends;
  bool extends = impl.last_size == 0 || same_memory || grows;
  std::uint64_t source_hash = impl.last_hash;
  if (!same_memory && !grows) {
    const bool known = impl.last_hash_known && source.size() >= impl.last_size;
    const std::uint64_t prefix_hash = known ? siphash13(source.substr(0, impl.last_size)) : 0;
    extends = extends || (known && prefix_hash == impl.last_hash);
    source_hash = shared || keyed ? 0 : extends && source.size() == impl.last_size ? prefix_hash : siphash13(source);
  }
  const bool same_source = extends && source.size() == impl.last_size;
  if (!extends) {
    impl.reference_lines.clear();
    impl.references_read = 0;
  }
  add_reference_lines(source, impl.references_read, impl.reference_lines);
  const std::uint64_t look =
      look_key(reference_lines_hash(source, impl.references_read, impl.reference_lines), settings, viewer);
  const std::uint64_t doc_key = mix(mix(mix(look, source.size()), viewer.text_block_index), viewer.code_block_index);
  // The same document in the same look: the last column as it was (its layout is kept too), as
  // long as no block's selection changed.
  const bool same_selection = impl.built && impl.last_selection == sel;
  if (impl.whole_ok && impl.whole_doc == doc_key && same_source && impl.built &&
      (same_selection || std::all_of(impl.current.begin(), impl.current.end(),
                                     [&](const auto& e) { return entry_usable(e.second, sel); }))) {
    viewer.text_block_index += impl.whole_text_blocks;
    viewer.code_block_index += impl.whole_code_blocks;
    cache->hits_ += impl.order.size();
    return lazy(impl.whole_key, impl.whole);
  }
  const std::uint64_t text0 = viewer.text_block_index, code0 = viewer.code_block_index;
  bool all_cacheable = true;
  std::vector<MarkdownBlockCache::Impl::Placed> order;
  // Records the counts through the block just placed at the end of `order`.
  auto placed = [&] {
    order.back().text_after = viewer.text_block_index - text0;
    order.back().code_after = viewer.code_block_index - code0;
  };

  // A document that only grew at its end keeps every top-level block but the last one: an
  // append can change only the block it continues (link definitions are part of the look).
  std::size_t parse_from = 0;
  std::size_t unchanged = 0;  // blocks at the front that stay where they were, as they were
  bool kept = false;
  const bool grew = impl.last_look == look && impl.order.size() >= 2 && extends;
  if (grew && same_selection && impl.first_unkept >= impl.order.size() - 1) {
    // The kept blocks stay in place, neither looked up nor copied, and the counts after them come
    // from the last of them: the streaming case costs what its tail costs. Only the continued
    // block's entry may be parsed again.
    const std::size_t keep = impl.order.size() - 1;
    order = std::move(impl.order);
    viewer.text_block_index += order[keep - 1].text_after;
    viewer.code_block_index += order[keep - 1].code_after;
    cache->hits_ += keep;
    if (auto it = impl.current.find(order[keep].key); it != impl.current.end()) {
      impl.previous.emplace(it->first, std::move(it->second));
      impl.current.erase(it);
    }
    parse_from = order[keep].start;
    order.resize(keep);
    unchanged = keep;
    kept = true;
  }
  if (!kept) {
    std::swap(impl.previous, impl.current);
    impl.current.clear();
  }
  if (!kept && grew) {
    std::size_t keep = impl.order.size() - 1;
    bool usable = true;
    for (std::size_t i = 0; i < keep && usable; ++i) {
      auto it = impl.previous.find(impl.order[i].key);
      usable = it != impl.previous.end() && entry_usable(it->second, sel);
    }
    if (usable) {
      for (std::size_t i = 0; i < keep; ++i) {
        auto it = impl.previous.find(impl.order[i].key);
        viewer.text_block_index += it->second.text_blocks;
        viewer.code_block_index += it->second.code_blocks;
        order.push_back(impl.order[i]);
        order.back().element = it->second.element;
        placed();
        impl.current.emplace(it->first, std::move(it->second));
        impl.previous.erase(it);
        ++cache->hits_;
      }
      parse_from = impl.order[keep].start;
    }
  }

  std::string_view part = source.substr(parse_from);
  // The blocks' code shares the caller's text, held for this document's blocks by one owner.
  if (viewer.shared_source.data() == source.data() && viewer.shared_source.size() == source.size() && !source.empty())
    r.source_owner = std::make_shared<const vek::wire::SharedText>(viewer.shared_source);
  std::vector<std::size_t> lines = line_starts(part);
  std::string references = impl.reference_lines;
  if (impl.references_read < source.size()) add_reference_line(source.substr(impl.references_read), references);
  // Places the block of `part`'s bytes [from, to) of `kind`: the one kept for them, else the one
  // `make` gives (none: nothing placed).
  const auto place = [&](std::size_t from, std::size_t to, std::uint64_t kind, auto&& make) {
    std::uint64_t k = mix(look, siphash13(part.substr(from, to - from)));
    k = mix(k, viewer.text_block_index);
    k = mix(k, viewer.code_block_index);
    k = mix(k, kind);
    auto it = impl.previous.find(k);
    if (it != impl.previous.end() && entry_usable(it->second, sel)) {
      order.push_back({parse_from + from, k, {}, 0, 0});
      const MarkdownBlockCache::Entry& e = it->second;
      viewer.text_block_index += e.text_blocks;
      viewer.code_block_index += e.code_blocks;
      order.back().element = e.element;
      order.back().text_blocks = e.text_blocks;
      order.back().code_blocks = e.code_blocks;
      placed();
      impl.current.emplace(k, std::move(it->second));
      impl.previous.erase(it);
      ++cache->hits_;
      return true;
    }
    std::uint64_t t0 = viewer.text_block_index, c0 = viewer.code_block_index;
    r.cacheable = true;
    r.ids.clear();
    r.paragraph_ids.clear();
    // A block made again for a selection finds its paragraphs by the ids found for them last time.
    r.earlier_ids.clear();
    if (it != impl.previous.end()) r.earlier_ids = std::move(it->second.paragraph_ids);
    r.block_source = part.substr(from, to - from);
    r.block_key = k;
    std::optional<Element> made = make();
    if (!made) return false;
    ++cache->misses_;
    Element el = std::move(*made);
    order.push_back({parse_from + from, k, el, viewer.text_block_index - t0, viewer.code_block_index - c0});
    placed();
    if (r.cacheable) {
      MarkdownBlockCache::Entry e{
          el, viewer.text_block_index - t0, viewer.code_block_index - c0, r.ids, std::nullopt, r.paragraph_ids};
      if (sel && !entry_usable(e, sel)) e.selection = sel;
      impl.current.emplace(k, std::move(e));
    } else {
      order.back().key = 0;  // never reused without a parse
      all_cacheable = false;
    }
    return true;
  };
  parse_pieces(
      part, lines, long_document && references.empty(),
      [&](cmark_node* root, int line_base) {
        const bool group =
            long_document || (!viewer.export_mode && order.size() + top_level_blocks(root) > kLongDocumentBlocks);
        for (cmark_node* n = cmark_node_first_child(root); n; n = cmark_node_next(n)) {
          cmark_node* const node = n;
          cmark_node* const last = group ? group_end(r, n) : nullptr;
          const bool grouped = last != nullptr;
          if (grouped) n = last;  // the group's last paragraph: the loop goes on after it
          const auto [from, to] = source_range(node, n, part, lines, line_base);
          place(from, to, grouped ? kParagraphGroupKind : std::uint64_t(cmark_node_get_type(n)),
                [&]() -> std::optional<Element> {
                  return grouped ? paragraph_group(r, node, n, part, lines, line_base, look_of_paragraphs(references))
                                 : r.block(n, settings.spacing, 0);
                });
        }
      },
      [&](std::size_t from, std::size_t to) {
        return place(from, to, kParagraphGroupKind, [&] {
          return paragraph_group(r, {{from, to, std::nullopt}}, part, look_of_paragraphs(references));
        });
      },
      [&](std::size_t from, std::size_t to, const std::vector<md::PlainBlock>& plain, std::size_t base) {
        place(from, to, kParagraphGroupKind, [&] {
          return paragraph_group(r, md::grouped_paragraphs(r, plain, base), part, look_of_paragraphs(references));
        });
      });
  impl.previous.clear();
  impl.last_size = source.size();
  impl.last_hash = source_hash;
  if (!same_memory) impl.last_hash_known = !shared && !keyed;
  impl.last_growing = viewer.growing;
  impl.last_ends = keyed ? ends_hash(source) : 0;
  impl.last_data = shared ? source.data() : nullptr;
  impl.last_owner = owner;
  impl.last_look = look;
  impl.last_selection = sel;
  impl.built = true;

  // Whole runs of blocks go into the column as lazy runs, kept while their blocks are the same
  // elements; the blocks after the last whole run stay loose. The runs among the unchanged blocks
  // are taken as they are.
  constexpr std::size_t kRun = 64;
  std::vector<MarkdownBlockCache::Impl::Run> old_runs = std::move(impl.runs), runs;
  const std::size_t whole_runs = order.size() / kRun;
  runs.reserve(whole_runs);
  const std::size_t same_runs = std::min({old_runs.size(), unchanged / kRun, whole_runs});
  for (std::size_t index = 0; index < same_runs; ++index) runs.push_back(std::move(old_runs[index]));
  for (std::size_t index = same_runs; index < whole_runs; ++index) {
    const std::size_t at = index * kRun;
    std::vector<const Widget*> ids;
    ids.reserve(kRun);
    for (std::size_t i = at; i < at + kRun; ++i) ids.push_back(&order[i].element.widget());
    if (index < old_runs.size() && old_runs[index].blocks == ids) {
      runs.push_back(std::move(old_runs[index]));
    } else {
      Elements part;
      part.reserve(kRun);
      for (std::size_t i = at; i < at + kRun; ++i) part.push_back(order[i].element);
      const std::uint64_t key = mix(mix(doc_key, ++impl.generation), index);
      runs.push_back({key, std::move(ids), lazy(key, column(std::move(part)).spacing(settings.spacing).width(fill()))});
    }
  }
  Elements column_items;
  column_items.reserve(whole_runs + kRun);
  for (const auto& run : runs) column_items.push_back(run.element);
  // The loose blocks each keep their layout while they are the same element: a short document
  // (under one run) lays out only the block that grows.
  for (std::size_t at = whole_runs * kRun; at < order.size(); ++at) {
    const MarkdownBlockCache::Impl::Placed& block = order[at];
    if (block.key == 0 || at + 1 == order.size()) {
      column_items.push_back(block.element);
    } else {
      column_items.push_back(
          lazy(mix(block.key, reinterpret_cast<std::uintptr_t>(&block.element.widget())), block.element));
    }
  }
  impl.first_unkept = SIZE_MAX;
  for (std::size_t i = unchanged; i < order.size(); ++i)
    if (order[i].key == 0) {
      impl.first_unkept = i;
      break;
    }
  impl.runs = std::move(runs);
  impl.order = std::move(order);
  impl.whole = column(std::move(column_items)).spacing(settings.spacing).width(fill());
  impl.whole_ok = all_cacheable;
  impl.whole_doc = doc_key;
  impl.whole_key = mix(doc_key, ++impl.generation);
  impl.whole_text_blocks = viewer.text_block_index - text0;
  impl.whole_code_blocks = viewer.code_block_index - code0;
  return lazy(impl.whole_key, impl.whole);
}

}  // namespace veknative::ui
