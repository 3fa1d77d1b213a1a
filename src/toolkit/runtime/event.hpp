// Input and window events as the toolkit sees them (translated from Qt by the shell).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/closed_variant.hpp"
#include "toolkit/core.hpp"

namespace veknative::toolkit {

// Modifier bits; Ctrl is 0x20 on purpose (apps test that bit).
enum Modifiers : std::uint32_t {
  kNoModifiers = 0,
  kShift = 0x04,
  kCtrl = 0x20,
  kAlt = 0x100,
  kLogo = 0x800,
};

enum class NamedKey {
  None,
  Enter,
  Tab,
  Space,
  Backspace,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  ArrowDown,
  Escape,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  PrintScreen,
  Pause,
  ContextMenu,
  Shift,
  Control,
  Alt,
  Super,
  CapsLock,
  NumLock,
  ScrollLock,
};

// A key: a named key, or the character of the layout (ignoring Ctrl and Alt).
struct Key {
  NamedKey named = NamedKey::None;
  std::string character;  // UTF-8, lower case for letters without Shift
  bool is(NamedKey k) const { return named == k; }
  bool is_char(std::string_view c) const { return named == NamedKey::None && character == c; }
};

enum class MouseButton { Left, Right, Middle, Back, Forward, Other };

namespace ev {
struct KeyPressed {
  Key key;
  std::uint32_t modifiers = 0;
  std::string text;  // text the key produced, empty under Ctrl
};
struct KeyReleased {
  Key key;
  std::uint32_t modifiers = 0;
};
struct ModifiersChanged {
  std::uint32_t modifiers = 0;
};
struct CursorMoved {
  Point position;
};
struct CursorLeft {};
struct ButtonPressed {
  MouseButton button = MouseButton::Left;
};
struct ButtonReleased {
  MouseButton button = MouseButton::Left;
};
// Lines: notches (about 60 px each); Pixels: exact; positive y = away from the user.
struct WheelScrolled {
  bool lines = true;
  float x = 0, y = 0;
};
// Text typed through an input method: commit and preedit.
struct InputMethod {
  std::string commit;
  std::string preedit;
  int preedit_cursor = -1;
  int replace_from = 0, replace_length = 0;
};
struct WindowOpened {
  Size size;
};
struct WindowResized {
  Size size;
};
struct WindowFocused {};
struct WindowUnfocused {};
struct FileHovered {
  std::string path;
};
struct FileDropped {
  std::string path;
};
struct FilesHoveredLeft {};
struct ScaleFactorChanged {
  float factor = 1;
};
struct CloseRequested {};
}  // namespace ev

using EventKinds =
    std::variant<ev::KeyPressed, ev::KeyReleased, ev::ModifiersChanged, ev::CursorMoved, ev::CursorLeft,
                 ev::ButtonPressed, ev::ButtonReleased, ev::WheelScrolled, ev::InputMethod, ev::WindowOpened,
                 ev::WindowResized, ev::WindowFocused, ev::WindowUnfocused, ev::FileHovered, ev::FileDropped,
                 ev::FilesHoveredLeft, ev::ScaleFactorChanged, ev::CloseRequested>;

// One input or window event is one of its kinds, made, copied, moved and destroyed in the toolkit's
// library.
struct Event : base::ClosedVariant<EventKinds> {
  using ClosedVariant::ClosedVariant;
  using ClosedVariant::operator=;
};

enum class Status { Ignored, Captured };

}  // namespace veknative::toolkit
