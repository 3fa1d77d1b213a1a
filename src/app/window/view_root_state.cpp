// The records behind the main window's layers: the pairing snapshot, this computer's cast display
// id, and the markdown reader's sections and contents built from a document.
#include <unistd.h>

#include <climits>

#include "app/kit/layers.hpp"
#include "ui/helpers.hpp"

namespace veknative::app {

PairingSnapshot pairing_snapshot(const std::shared_ptr<PairingService>& service) {
  if (!service) return {};
  return service->snapshot();
}

std::string local_display_id() {
  char name[HOST_NAME_MAX + 1] = {};
  std::string host;
  if (::gethostname(name, sizeof name - 1) == 0) host = name;
  if (host.empty()) host = "this-pc";
  return host + "/main";
}

namespace {

std::string heading_title(const toolkit::markdown::Item& item) {
  std::string text;
  for (const auto& run : item.runs) text += run.text;
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return ui::truncate_chars(text.substr(first, last - first + 1), 28);
}

}  // namespace

MarkdownReaderState make_markdown_reader(std::string path, const std::string& text, std::uint64_t lines_loaded,
                                         bool complete, MarkdownSource source) {
  MarkdownReaderState r;
  r.path = std::move(path);
  r.document = toolkit::markdown::parse(text);
  r.lines_loaded = lines_loaded;
  r.complete = complete;
  r.source = source;
  const auto& items = *r.document;
  std::vector<std::size_t> headings;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].kind == toolkit::markdown::Item::Kind::Heading) headings.push_back(i);
  if (headings.empty()) {
    r.sections.push_back({0, items.size()});
  } else {
    if (headings.front() != 0) r.sections.push_back({0, headings.front()});
    for (std::size_t h = 0; h < headings.size(); ++h) {
      const std::size_t end = h + 1 < headings.size() ? headings[h + 1] : items.size();
      r.toc.push_back(
          {heading_title(items[headings[h]]), r.sections.size(), static_cast<std::uint8_t>(items[headings[h]].level)});
      r.sections.push_back({headings[h], end});
    }
  }
  return r;
}

}  // namespace veknative::app
