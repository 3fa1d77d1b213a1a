#include "ui/shortcuts.hpp"

#include <QList>
#include <QString>

#include "toolkit/text/text.hpp"

namespace veknative::ui {
namespace {

using toolkit::NamedKey;

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '+';
    out += parts[i];
  }
  return out;
}

// The 1..12 of "f1".."f12", else 0.
int function_number(const std::string& k) {
  if (k.size() < 2 || k.size() > 3 || k[0] != 'f') return 0;
  int n = 0;
  for (std::size_t i = 1; i < k.size(); ++i) {
    if (k[i] < '0' || k[i] > '9') return 0;
    n = n * 10 + (k[i] - '0');
  }
  return (k[1] != '0' && n >= 1 && n <= 12) ? n : 0;
}

}  // namespace

Shortcut default_chord_s() { return {"s", true, false, true}; }
Shortcut default_chord_f() { return {"f", true, false, true}; }

std::optional<std::string> key_name(const toolkit::Key& key) {
  switch (key.named) {
    case NamedKey::Enter: return "enter";
    case NamedKey::Tab: return "tab";
    case NamedKey::Space: return "space";
    case NamedKey::Backspace: return "backspace";
    case NamedKey::Delete: return "delete";
    case NamedKey::Insert: return "insert";
    case NamedKey::Home: return "home";
    case NamedKey::End: return "end";
    case NamedKey::PageUp: return "pageup";
    case NamedKey::PageDown: return "pagedown";
    case NamedKey::ArrowUp: return "arrowup";
    case NamedKey::ArrowDown: return "arrowdown";
    case NamedKey::ArrowLeft: return "arrowleft";
    case NamedKey::ArrowRight: return "arrowright";
    case NamedKey::PrintScreen: return "printscreen";
    case NamedKey::Pause: return "pause";
    case NamedKey::ContextMenu: return "contextmenu";
    case NamedKey::None: break;
    default:
      if (key.named >= NamedKey::F1 && key.named <= NamedKey::F12)
        return "f" + std::to_string(int(key.named) - int(NamedKey::F1) + 1);
      return std::nullopt;
  }
  QString s = toolkit::to_qstring(key.character);
  auto cps = s.toUcs4();
  if (cps.size() != 1) return std::nullopt;
  char32_t cp = cps[0];
  if (cp < 32 || (cp >= 127 && cp <= 159)) return std::nullopt;
  return toolkit::from_qstring(s.toLower());
}

bool chord_matches(const Shortcut& s, const toolkit::Key& key, std::uint32_t mods) {
  if (bool(mods & toolkit::kCtrl) != s.command || bool(mods & toolkit::kAlt) != s.alt ||
      bool(mods & toolkit::kShift) != s.shift)
    return false;
  auto name = key_name(key);
  return name && *name == s.key;
}

std::variant<Shortcut, ChordError> chord_from_key(const toolkit::Key& key, std::uint32_t mods) {
  bool ctrl = mods & toolkit::kCtrl, alt = mods & toolkit::kAlt, shift = mods & toolkit::kShift;
  if (!ctrl && !alt) return ChordError::NeedsModifier;
  auto name = key_name(key);
  if (!name) return ChordError::UnusableKey;
  return Shortcut{*name, ctrl, alt, shift};
}

bool is_modifier_key(const toolkit::Key& key) {
  switch (key.named) {
    case NamedKey::Shift:
    case NamedKey::Control:
    case NamedKey::Alt:
    case NamedKey::Super:
    case NamedKey::CapsLock:
    case NamedKey::NumLock:
    case NamedKey::ScrollLock: return true;
    default: return false;
  }
}

std::vector<std::string> chord_parts(const Shortcut& s) {
  std::vector<std::string> parts;
  if (s.command) parts.emplace_back("Ctrl");
  if (s.alt) parts.emplace_back("Alt");
  if (s.shift) parts.emplace_back("Shift");
  const std::string& k = s.key;
  std::string shown;
  if (k == "pageup")
    shown = "PgUp";
  else if (k == "pagedown")
    shown = "PgDn";
  else if (k == "arrowup")
    shown = "\u2191";
  else if (k == "arrowdown")
    shown = "\u2193";
  else if (k == "arrowleft")
    shown = "\u2190";
  else if (k == "arrowright")
    shown = "\u2192";
  else if (k == "printscreen")
    shown = "PrtSc";
  else if (k == "contextmenu")
    shown = "Menu";
  else if (function_number(k))
    shown = "F" + k.substr(1);
  else if (!k.empty()) {
    QString q = toolkit::to_qstring(k);
    int first = q.at(0).isHighSurrogate() && q.size() > 1 ? 2 : 1;
    shown = toolkit::from_qstring(q.left(first).toUpper() + q.mid(first));
  }
  parts.push_back(std::move(shown));
  return parts;
}

std::string chord_label(const Shortcut& s) { return join(chord_parts(s)); }

std::string chord_hotkey_text(const Shortcut& s) {
  std::vector<std::string> parts;
  if (s.command) parts.emplace_back("CTRL");
  if (s.alt) parts.emplace_back("ALT");
  if (s.shift) parts.emplace_back("SHIFT");
  static const std::pair<const char*, const char*> kMap[] = {
      {"enter", "Return"},        {"tab", "Tab"},          {"space", "space"},
      {"backspace", "BackSpace"}, {"delete", "Delete"},    {"insert", "Insert"},
      {"home", "Home"},           {"end", "End"},          {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},  {"arrowup", "Up"},       {"arrowdown", "Down"},
      {"arrowleft", "Left"},      {"arrowright", "Right"}, {"printscreen", "Print"},
      {"pause", "Pause"},         {"contextmenu", "Menu"}};
  std::string key = s.key;
  if (function_number(key)) key = "F" + key.substr(1);
  for (auto [from, to] : kMap)
    if (key == from) key = to;
  parts.push_back(key);
  return join(parts);
}

}  // namespace veknative::ui
