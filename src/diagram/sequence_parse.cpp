// Sequence diagram parser: line oriented; unknown lines make the whole source no diagram.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diagram/sequence.hpp"
#include "diagram/text_util.hpp"

namespace veknative::diagram {
namespace {

enum class Terminator { EndOfLines, End, Section };

struct State {
  std::vector<std::string_view> lines;
  std::vector<Participant> participants;
  std::unordered_map<std::string, std::size_t> participant_index;
  std::size_t next_line = 0;
  std::size_t statement_count = 0;
  Autonumber autonumber;
};

bool is_comment(std::string_view t) { return t.substr(0, 2) == "%%"; }

std::optional<std::size_t> find_or_add_participant(State& st, std::string_view name) {
  name = text::trim(name);
  if (name.empty()) return std::nullopt;
  std::string key(name);
  auto it = st.participant_index.find(key);
  if (it != st.participant_index.end()) return it->second;
  if (st.participants.size() >= kSeqMaxParticipants) return std::nullopt;
  std::size_t index = st.participants.size();
  st.participants.push_back(Participant{key, participant_label(name), false});
  st.participant_index.emplace(std::move(key), index);
  return index;
}

// A word that either ends the line or is followed by white space.
bool word_prefix(std::string_view lowered, std::string_view word) {
  if (lowered.substr(0, word.size()) != word) return false;
  if (lowered.size() == word.size()) return true;
  std::size_t len = 0;
  return text::is_unicode_space(text::decode_at(lowered, word.size(), &len));
}

std::optional<std::string_view> section_keyword(std::string_view lowered) {
  for (std::string_view w : {std::string_view("else"), std::string_view("and"), std::string_view("option")})
    if (word_prefix(lowered, w)) return w;
  return std::nullopt;
}

std::optional<std::string_view> strip_word_prefix(std::string_view textv, std::string_view lowered,
                                                  std::string_view prefix) {
  if (!word_prefix(lowered, prefix)) return std::nullopt;
  return text::trim_start(textv.substr(prefix.size()));
}

bool count_statement(State& st) { return ++st.statement_count <= kSeqMaxStatements; }

void parse_autonumber(State& st, std::string_view rest) {
  auto words = text::split_words(rest);
  if (!words.empty() && text::ascii_lower(words[0]) == "off") {
    st.autonumber.enabled = false;
    return;
  }
  std::optional<uint32_t> start, step;
  for (std::string_view w : words) {
    auto v = text::parse_u32(w, 10);
    if (!v) continue;
    if (!start)
      start = v;
    else if (!step)
      step = v;
  }
  st.autonumber.enabled = true;
  st.autonumber.start = start.value_or(1);
  st.autonumber.step = std::max<uint32_t>(step.value_or(1), 1);
}

std::optional<double> parse_float(std::string_view s) {
  s = text::trim(s);
  if (s.empty()) return std::nullopt;
  std::string tmp(s);
  char* end = nullptr;
  double v = std::strtod(tmp.c_str(), &end);
  if (end != tmp.c_str() + tmp.size()) return std::nullopt;
  // Plain decimal notation only (no hex floats, no inf/nan words).
  for (char c : tmp)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::nullopt;
  if (std::isnan(v)) return std::nullopt;
  return v;
}

void parse_rect_color(BlockEvent& block, std::string_view rest) {
  std::string lowered = text::ascii_lower(rest);
  std::size_t hash = lowered.find('#');
  if (hash != std::string::npos) {
    std::size_t i = hash + 1;
    while (i < lowered.size() && std::isxdigit(static_cast<unsigned char>(lowered[i]))) ++i;
    if (i - hash - 1 >= 6) {
      for (int k = 0; k < 3; ++k)
        block.color[k] = uint8_t(*text::parse_u32(std::string_view(lowered).substr(hash + 1 + 2 * k, 2), 16));
      block.has_color = true;
    }
    return;
  }
  std::size_t begin;
  std::size_t p = lowered.find("rgba(");
  if (p != std::string::npos) {
    begin = p + 5;
  } else if ((p = lowered.find("rgb(")) != std::string::npos) {
    begin = p + 4;
  } else {
    return;
  }
  std::size_t end = lowered.find(')', begin);
  if (end == std::string::npos) return;
  std::string_view inner = rest.substr(begin, end - begin);
  uint8_t comps[3] = {0, 0, 0};
  std::size_t start = 0;
  for (int k = 0; k < 3; ++k) {
    if (start > inner.size()) break;
    std::size_t comma = inner.find(',', start);
    std::string_view piece =
        inner.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    auto v = parse_float(piece);
    if (!v) return;
    double c = std::clamp(*v, 0.0, 255.0);
    comps[k] = uint8_t(std::round(c));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  block.has_color = true;
  for (int k = 0; k < 3; ++k) block.color[k] = comps[k];
}

bool parse_message(State& st, std::string_view line, std::vector<SequenceEvent>& out) {
  static constexpr std::string_view kTokens[] = {"<<-->>", "<<->>", "<-->>", "-->>", "--x", "-->",
                                                 "->>",    "-x",    "--)",   "-)",   "<->", "->"};
  std::size_t at = std::string_view::npos;
  std::string_view token;
  for (std::size_t i = 0; i < line.size() && at == std::string_view::npos; ++i) {
    for (std::string_view t : kTokens) {
      if (line.size() - i >= t.size() && line.substr(i, t.size()) == t) {
        at = i;
        token = t;
        break;
      }
    }
  }
  if (at == std::string_view::npos) return false;
  bool dashed = token.substr(0, 2) == "--" || token.substr(0, 3) == "<--";
  std::string_view sender = text::trim(line.substr(0, at));
  if (sender.empty()) return false;
  std::string_view after = text::trim_start(line.substr(at + token.size()));
  if (!after.empty() && (after[0] == '-' || after[0] == '+')) after = text::trim_start(after.substr(1));
  std::size_t colon = after.find(':');
  std::string_view receiver = text::trim(after.substr(0, colon));
  std::string_view msg = colon == std::string_view::npos ? std::string_view() : after.substr(colon + 1);
  if (!receiver.empty() && (receiver.back() == '+' || receiver.back() == '-'))
    receiver = text::trim_end(receiver.substr(0, receiver.size() - 1));
  if (receiver.empty()) return false;
  auto from = find_or_add_participant(st, sender);
  if (!from) return false;
  auto to = find_or_add_participant(st, receiver);
  if (!to) return false;
  if (!count_statement(st)) return false;
  out.push_back(MessageEvent{decode_sequence_label(msg), *from, *to, dashed});
  return true;
}

bool parse_note(State& st, std::string_view rest, std::vector<SequenceEvent>& out) {
  std::string lowered = text::ascii_lower(rest);
  NoteEvent note;
  std::optional<std::string_view> who_text;
  if ((who_text = strip_word_prefix(rest, lowered, "right of")))
    note.placement = NotePlacement::RightOf;
  else if ((who_text = strip_word_prefix(rest, lowered, "left of")))
    note.placement = NotePlacement::LeftOf;
  else if ((who_text = strip_word_prefix(rest, lowered, "over")))
    note.placement = NotePlacement::Over;
  else
    return false;
  std::size_t colon = who_text->find(':');
  std::string_view who = who_text->substr(0, colon);
  note.text = colon == std::string_view::npos ? std::string() : decode_sequence_label(who_text->substr(colon + 1));
  if (note.placement != NotePlacement::Over) {
    auto p = find_or_add_participant(st, who);
    if (!p) return false;
    note.first = note.last = *p;
  } else {
    bool any = false;
    std::size_t start = 0;
    for (;;) {
      std::size_t comma = who.find(',', start);
      std::string_view piece =
          text::trim(who.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (!piece.empty()) {
        auto p = find_or_add_participant(st, piece);
        if (!p) return false;
        if (!any) {
          note.first = note.last = *p;
          any = true;
        } else {
          note.first = std::min(note.first, *p);
          note.last = std::max(note.last, *p);
        }
      }
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (!any) return false;
  }
  if (!count_statement(st)) return false;
  out.push_back(std::move(note));
  return true;
}

struct BlockResult {
  bool ok = true;
  Terminator term = Terminator::EndOfLines;
};

BlockResult parse_sequence_block(State& st, std::vector<SequenceEvent>& out, int depth);

bool parse_block(State& st, BlockKind kind, std::string_view rest, std::vector<SequenceEvent>& out, int depth) {
  BlockEvent block;
  block.kind = kind;
  std::string label;
  if (kind == BlockKind::Rect)
    parse_rect_color(block, rest);
  else
    label = decode_sequence_label(rest);
  ++st.next_line;
  for (;;) {
    BlockSection section;
    section.label = std::move(label);
    BlockResult r = parse_sequence_block(st, section.events, depth + 1);
    if (!r.ok) return false;
    block.sections.push_back(std::move(section));
    if (r.term != Terminator::Section) break;
    std::string_view line = text::trim(st.lines[st.next_line]);
    std::string lowered = text::ascii_lower(line);
    std::string_view word = *section_keyword(lowered);
    label = decode_sequence_label(text::trim_start(line.substr(word.size())));
    ++st.next_line;
  }
  if (!count_statement(st)) return false;
  out.push_back(std::move(block));
  return true;
}

BlockResult parse_sequence_block(State& st, std::vector<SequenceEvent>& out, int depth) {
  // Blocks nest one level per line and every block is a statement, so the statement limit bounds depth.
  while (st.next_line < st.lines.size()) {
    std::string_view line = text::trim(st.lines[st.next_line]);
    if (line.empty() || is_comment(line)) {
      ++st.next_line;
      continue;
    }
    std::string lowered = text::ascii_lower(line);
    if (lowered == "end") {
      ++st.next_line;
      return {true, Terminator::End};
    }
    if (section_keyword(lowered)) return {true, Terminator::Section};
    std::string_view word = text::first_word(line);
    std::string keyword = text::ascii_lower(word);
    std::string_view rest = text::trim_start(line.substr(word.size()));
    static constexpr std::pair<std::string_view, BlockKind> kBlocks[] = {
        {"loop", BlockKind::Loop}, {"alt", BlockKind::Alt},           {"opt", BlockKind::Opt},
        {"par", BlockKind::Par},   {"critical", BlockKind::Critical}, {"break", BlockKind::Break},
        {"rect", BlockKind::Rect}};
    bool handled = false;
    for (auto [name, kind] : kBlocks) {
      if (keyword == name) {
        if (depth >= int(kSeqMaxStatements)) return {false, Terminator::EndOfLines};
        if (!parse_block(st, kind, rest, out, depth)) return {false, Terminator::EndOfLines};
        handled = true;
        break;
      }
    }
    if (handled) continue;
    if (keyword == "note") {
      if (!parse_note(st, rest, out)) return {false, Terminator::EndOfLines};
      ++st.next_line;
      continue;
    }
    std::string_view bare = keyword;
    if (!bare.empty() && bare.back() == ':') bare.remove_suffix(1);
    if (bare == "autonumber") {
      parse_autonumber(st, rest);
      ++st.next_line;
      continue;
    }
    static constexpr std::string_view kSkipped[] = {
        "box",      "link",     "links",     "actor",      "title",       "style",          "class",
        "click",    "create",   "option",    "destroy",    "activate",    "deactivate",     "acctitle",
        "accdescr", "classdef", "highlight", "properties", "participant", "sequencediagram"};
    bool skipped = false;
    for (std::string_view k : kSkipped)
      if (bare == k) skipped = true;
    if (skipped) {
      ++st.next_line;
      continue;
    }
    if (!parse_message(st, line, out)) return {false, Terminator::EndOfLines};
    ++st.next_line;
  }
  return {true, Terminator::EndOfLines};
}

bool declaration_pass(State& st) {
  static constexpr std::pair<std::string_view, bool> kPrefixes[] = {
      {"create participant ", false}, {"create actor ", true}, {"participant ", false}, {"actor ", true}};
  for (std::string_view raw : st.lines) {
    std::string_view line = text::trim(raw);
    if (line.empty() || is_comment(line)) continue;
    std::string lowered = text::ascii_lower(line);
    for (auto [prefix, actor] : kPrefixes) {
      if (lowered.compare(0, prefix.size(), prefix) != 0) continue;
      std::string_view rest = text::trim(line.substr(prefix.size()));
      std::string lowered_rest = text::ascii_lower(rest);
      std::size_t as = lowered_rest.find(" as ");
      std::string_view id = rest;
      std::optional<std::string_view> alias;
      if (as != std::string::npos) {
        id = text::trim(rest.substr(0, as));
        alias = rest.substr(as + 4);
      }
      std::string_view label_source = (alias && !text::trim(*alias).empty()) ? *alias : id;
      std::string label = participant_label(label_source);
      std::string key(id);
      auto it = st.participant_index.find(key);
      if (it != st.participant_index.end()) {
        Participant& p = st.participants[it->second];
        if (alias) p.label = label;
        if (actor) p.is_actor = true;
      } else {
        if (st.participants.size() >= kSeqMaxParticipants) return false;
        st.participant_index.emplace(key, st.participants.size());
        st.participants.push_back(Participant{key, std::move(label), actor});
      }
      break;
    }
  }
  return true;
}

}  // namespace

std::string decode_sequence_label(std::string_view in) {
  in = text::trim(in);
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char c = in[i];
    if (c == '<') {
      bool matched = false;
      for (std::string_view form : {std::string_view("<br />"), std::string_view("<br/>"), std::string_view("<br>")}) {
        if (text::istarts_with(in.substr(i), form)) {
          out.push_back('\n');
          i += form.size();
          matched = true;
          break;
        }
      }
      if (matched) continue;
    } else if (c == '&' || c == '#') {
      std::size_t semi = in.find(';', i + 1);
      if (semi != std::string_view::npos && semi - i - 1 <= 11) {
        std::string_view body = in.substr(i + 1, semi - i - 1);
        std::string_view num = body;
        if (!num.empty() && num[0] == '#') num.remove_prefix(1);
        std::optional<uint32_t> value;
        bool hex = !num.empty() && (num[0] == 'x' || num[0] == 'X');
        std::optional<std::string_view> replacement;
        std::string encoded;
        if (hex) {
          value = text::parse_u32(num.substr(1), 16);
        } else {
          value = text::parse_u32(num, 10);
          if (!value) {
            std::string lowered = text::ascii_lower(body);
            if (lowered == "lt")
              replacement = "<";
            else if (lowered == "gt")
              replacement = ">";
            else if (lowered == "amp")
              replacement = "&";
            else if (lowered == "quot")
              replacement = "\"";
            else if (lowered == "apos")
              replacement = "'";
            else if (lowered == "nbsp")
              replacement = " ";
          }
        }
        if (value && text::is_scalar_value(*value)) {
          text::append_utf8(encoded, char32_t(*value));
          replacement = encoded;
        }
        if (replacement) {
          out.append(*replacement);
          i = semi + 1;
          continue;
        }
      }
      // A failed "&#..." reference stays as written: its "#" does not start another one.
      if (c == '&' && i + 1 < in.size() && in[i + 1] == '#') {
        out.append("&#");
        i += 2;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  // Trim every line and the whole.
  std::string joined;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = out.find('\n', start);
    std::string_view line =
        std::string_view(out).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (start != 0) joined.push_back('\n');
    joined.append(text::trim(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return std::string(text::trim(joined));
}

std::string participant_label(std::string_view t) {
  std::string s = decode_sequence_label(t);
  std::string_view v = text::trim(s);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

std::optional<SequenceDiagram> parse_sequence_diagram(std::string_view source) {
  State st;
  st.lines = text::split_lines(source);
  auto header = text::find_header_line(st.lines);
  if (!header) return std::nullopt;
  std::string lowered = text::ascii_lower(text::trim(st.lines[*header]));
  if (lowered != "sequencediagram" && lowered.compare(0, 16, "sequencediagram ") != 0) return std::nullopt;
  if (!declaration_pass(st)) return std::nullopt;
  st.next_line = *header + 1;
  SequenceDiagram d;
  for (;;) {
    BlockResult r = parse_sequence_block(st, d.events, 0);
    if (!r.ok) return std::nullopt;
    if (r.term == Terminator::End) continue;
    if (r.term == Terminator::Section) {
      ++st.next_line;
      continue;
    }
    break;
  }
  if (st.participants.empty() && d.events.empty()) return std::nullopt;
  d.participants = std::move(st.participants);
  d.autonumber = st.autonumber;
  return d;
}

}  // namespace veknative::diagram
