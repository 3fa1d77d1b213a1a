// The keyboard's focus: which field or dialog button takes the keys, and the keys that move it.
#include "toolkit/runtime/runtime_impl.hpp"

#include <optional>
#include <string>
#include <vector>

#include "toolkit/widgets/focus.hpp"

namespace veknative::toolkit {

bool Runtime::Impl::types_text(const Event& e) {
  if (const auto* k = std::get_if<ev::KeyPressed>(&e))
    return !k->text.empty() && (k->modifiers & (kCtrl | kAlt | kLogo)) == 0 &&
           static_cast<unsigned char>(k->text[0]) >= 0x20;
  if (const auto* m = std::get_if<ev::InputMethod>(&e)) return !m->commit.empty() || !m->preedit.empty();
  return false;
}

void Runtime::Impl::focus_default_field() {
  if (!program.default_focus) return;
  struct AnyFocused final : Operation {
    bool found = false;
    void focusable(const std::string*, bool& focused) override { found = found || focused; }
    bool finished() const override { return found; }
  } any;
  root.widget().operate(tree, node, {0, 0}, any);
  if (any.found) return;
  const auto id = program.default_focus();
  if (!id) return;
  struct FocusField final : Operation {
    std::string target;
    void focusable(const std::string* id, bool& focused) override { focused = id && *id == target; }
  } focus;
  focus.target = *id;
  root.widget().operate(tree, node, {0, 0}, focus);
  request_redraw();
}

bool Runtime::Impl::move_focus(bool backwards) {
  // The fields in walking order, each with the scope it stands in (the latest scope entered is the
  // topmost: later layers are drawn over the earlier ones).
  struct Fields final : Operation {
    std::vector<int> scope_of;  // -1: outside every scope
    std::optional<std::size_t> focused;
    std::vector<int> open;
    int scopes = 0;
    void measured(const std::string& id, const Rect&) override {
      if (id == kFocusScopeBegin) {
        open.push_back(scopes++);
      } else if (id == kFocusScopeEnd && !open.empty()) {
        open.pop_back();
      }
    }
    std::vector<bool> button;
    void focusable(const std::string*, bool& is_focused) override {
      if (is_focused && !focused) focused = scope_of.size();
      scope_of.push_back(open.empty() ? -1 : open.back());
      button.push_back(false);
    }
    void focusable_button(bool& is_focused, const Msg&) override {
      focusable(nullptr, is_focused);
      button.back() = true;
    }
  } fields;
  root.widget().operate(tree, node, {0, 0}, fields);
  if (fields.scopes == 0) return false;
  const int top = fields.scopes - 1;
  std::vector<std::size_t> in_top;
  for (std::size_t i = 0; i < fields.scope_of.size(); ++i)
    if (fields.scope_of[i] == top) in_top.push_back(i);
  if (in_top.empty()) return false;
  std::size_t target = backwards ? in_top.back() : in_top.front();
  if (fields.focused) {
    const auto at = std::find(in_top.begin(), in_top.end(), *fields.focused);
    if (at != in_top.end()) {
      const std::size_t k = static_cast<std::size_t>(at - in_top.begin());
      target = in_top[backwards ? (k + in_top.size() - 1) % in_top.size() : (k + 1) % in_top.size()];
    }
  }
  struct FocusAt final : Operation {
    std::size_t target = 0, seen = 0;
    void focusable(const std::string*, bool& is_focused) override { is_focused = seen++ == target; }
  } focus;
  focus.target = target;
  root.widget().operate(tree, node, {0, 0}, focus);
  if (fields.button[target]) button_focused = true;
  request_redraw();
  return true;
}

bool Runtime::Impl::press_focused_button() {
  if (!button_focused) return false;
  struct Press final : Operation {
    std::optional<Msg> press;
    void focusable_button(bool& focused, const Msg& m) override {
      if (focused) press = m;
    }
    bool finished() const override { return press.has_value(); }
    bool takes_presses() const override { return true; }
  } find;
  root.widget().operate(tree, node, {0, 0}, find);
  if (!find.press) {
    button_focused = false;  // the ring went (a press of the pointer, another field, a new view)
    return false;
  }
  queue.push_back(std::move(*find.press));
  return true;
}

}  // namespace veknative::toolkit
