// Entity-relationship parser: forgiving; lines that fit no form are ignored.
#include <string>
#include <string_view>
#include <vector>

#include "diagram/er.hpp"
#include "diagram/text_util.hpp"

namespace veknative::diagram {
namespace {

std::string limit_text_200(std::string_view s) { return std::string(text::limit_chars(s, kErMaxTextChars)); }

std::string_view strip_er_comment(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == '"')
      quoted = !quoted;
    else if (!quoted && line[i] == '%' && line[i + 1] == '%')
      return text::trim_end(line.substr(0, i));
  }
  return text::trim_end(line);
}

std::optional<std::size_t> find_or_add_entity(std::vector<ErEntity>& entities, const std::string& id) {
  for (std::size_t i = 0; i < entities.size(); ++i)
    if (entities[i].id == id) return i;
  if (entities.size() >= kErMaxEntities) return std::nullopt;
  entities.push_back(ErEntity{id, {}, std::nullopt});
  return entities.size() - 1;
}

std::string_view strip_quotes_all(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

bool is_marker_char(char c) { return c == '{' || c == '|' || c == '}' || c == 'o'; }

void parse_attribute(ErEntity& entity, std::string_view line) {
  if (line.empty() || entity.attributes.size() >= kErMaxAttributes) return;
  std::string_view rest = line;
  std::optional<std::string> comment;
  if (line.size() >= 2 && line.back() == '"') {
    std::size_t open = line.rfind('"', line.size() - 2);
    if (open != std::string_view::npos && open != 0) {
      std::string_view c = text::trim(line.substr(open + 1, line.size() - open - 2));
      if (!c.empty()) comment = limit_text_200(c);
      rest = text::trim_end(line.substr(0, open));
    }
  }
  auto words = text::split_words(rest);
  if (words.size() < 2) return;
  ErAttribute attr;
  attr.type = limit_text_200(words[0]);
  attr.name = limit_text_200(words[1]);
  std::string joined;
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (i > 2) joined.push_back(' ');
    joined.append(words[i]);
  }
  std::size_t start = 0;
  std::string_view jv = joined;
  while (!joined.empty()) {
    std::size_t comma = jv.find(',', start);
    std::string_view piece =
        text::trim(jv.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) attr.keys.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  attr.comment = std::move(comment);
  entity.attributes.push_back(std::move(attr));
}

void parse_relationship(ErDiagram& d, std::string_view line) {
  std::optional<std::string> label;
  std::string_view spec = line;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && line[i] == ':') {
      std::string_view l = text::trim(strip_quotes_all(text::trim(line.substr(i + 1))));
      if (!l.empty()) label = limit_text_200(l);
      spec = text::trim(line.substr(0, i));
      break;
    }
  }
  std::size_t dash = spec.find("--"), dots = spec.find("..");
  if (dash == std::string_view::npos && dots == std::string_view::npos) return;
  bool non_identifying = dash == std::string_view::npos || (dots != std::string_view::npos && dots < dash);
  std::size_t split = non_identifying ? dots : dash;
  std::string_view left = text::trim_end(spec.substr(0, split));
  std::size_t run = 0;
  while (run < left.size() && is_marker_char(left[left.size() - 1 - run])) ++run;
  if (run == 0) return;
  std::string_view left_name = text::trim(left.substr(0, left.size() - run));
  auto left_card = parse_cardinality(left.substr(left.size() - run));
  if (!left_card) return;
  std::string_view right = text::trim_start(spec.substr(split + 2));
  std::size_t rrun = 0;
  while (rrun < right.size() && is_marker_char(right[rrun])) ++rrun;
  if (rrun == 0) return;
  auto right_card = parse_cardinality(right.substr(0, rrun));
  if (!right_card) return;
  std::string_view right_name = text::trim(right.substr(rrun));
  if (left_name.empty() || right_name.empty()) return;
  if (d.relationships.size() >= kErMaxRelationships) return;
  auto from = find_or_add_entity(d.entities, normalize_entity_id(left_name));
  if (!from) return;
  auto to = find_or_add_entity(d.entities, normalize_entity_id(right_name));
  if (!to) return;
  d.relationships.push_back(ErRelationship{std::move(label), *from, *to, non_identifying, *left_card, *right_card});
}

}  // namespace

std::optional<ErCardinality> parse_cardinality(std::string_view m) {
  if (m == "||" || m == "|") return ErCardinality::ExactlyOne;
  if (m == "|o" || m == "o|") return ErCardinality::ZeroOrOne;
  if (m == "}|" || m == "|{" || m == "}") return ErCardinality::OneOrMore;
  if (m == "}o" || m == "o{" || m == "o") return ErCardinality::ZeroOrMore;
  return std::nullopt;
}

std::string normalize_entity_id(std::string_view t) {
  std::string id = limit_text_200(text::trim(t));
  for (char& c : id)
    if (c == ' ' || c == '\t') c = '_';
  return id;
}

std::optional<ErDiagram> parse_er_diagram(std::string_view source) {
  ErDiagram d;
  auto lines = text::split_lines(source);
  constexpr std::size_t kNoBlock = std::size_t(-1);
  std::size_t block = kNoBlock;  // entity whose attribute block is open
  for (std::string_view raw : lines) {
    std::string_view line = text::trim(strip_er_comment(raw));
    if (block != kNoBlock) {
      if (line == "}") {
        block = kNoBlock;
        continue;
      }
      parse_attribute(d.entities[block], line);
      continue;
    }
    if (line.empty()) continue;
    if (text::ascii_lower(text::first_word(line)) == "erdiagram") continue;
    if (line.substr(0, 10) == "direction ") continue;
    std::size_t brace = line.find('{');
    if (brace != std::string_view::npos) {
      std::string_view head = text::trim(line.substr(0, brace));
      std::string_view after = text::trim(line.substr(brace + 1));
      if (!head.empty() && after.empty()) {
        std::string_view name = head;
        std::optional<std::string> label;
        bool header = true;
        std::size_t bracket = head.find('[');
        if (bracket != std::string_view::npos) {
          name = text::trim(head.substr(0, bracket));
          if (name.empty()) {
            header = false;
          } else {
            std::string_view l = head.substr(bracket + 1);
            while (!l.empty() && l.back() == ']') l.remove_suffix(1);
            l = text::trim(strip_quotes_all(text::trim(l)));
            if (!l.empty()) label = limit_text_200(l);
          }
        }
        if (header) {
          auto index = find_or_add_entity(d.entities, normalize_entity_id(name));
          if (!index) return std::nullopt;
          if (!d.entities[*index].label && label) d.entities[*index].label = std::move(label);
          block = *index;
          continue;
        }
      }
    }
    parse_relationship(d, line);
  }
  if (d.entities.empty()) return std::nullopt;
  return d;
}

}  // namespace veknative::diagram
