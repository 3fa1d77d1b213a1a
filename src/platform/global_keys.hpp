// System-wide key chords: a few chords taken from the whole desktop, so that a press reaches this
// program whichever window has the focus. On X11 the chords are grabbed on the root window through
// a connection of our own, on a thread of its own; elsewhere there is no such layer and the
// chords act inside the program's window only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veknative::platform {

// What the layer reports, in the order it happened.
struct GlobalKeyEvent {
  enum class Kind {
    Registered,  // every chord of the last request is held
    Failed,      // the last request holds none; `text` says why
    Pressed,     // the chord at `slot` of the last request was pressed
  };
  Kind kind = Kind::Registered;
  std::size_t slot = 0;
  std::string text;
  friend bool operator==(const GlobalKeyEvent&, const GlobalKeyEvent&) = default;
};

// A chord in accelerator form: the held modifiers among "CTRL+", "ALT+" and "SHIFT+", in any
// order, then the key: a character ("s", "+", "é") or a key name ("F5", "Return", "Page_Up",
// "Print", ...). None when the text names no key.
struct Accelerator {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  std::uint32_t keysym = 0;  // the key's X keysym
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};
std::optional<Accelerator> parse_accelerator(const std::string& text);

class GlobalKeys {
 public:
  // The desktop's chords through the X server named `display` (the DISPLAY variable's when none).
  // None when no X server answers there: system-wide chords are unavailable. `waker` runs on the
  // layer's thread after each event is queued.
  static std::unique_ptr<GlobalKeys> open_x11(std::optional<std::string> display = std::nullopt,
                                              std::function<void()> waker = {});
  // The layer of this system: X11 when a display is set and answers, else none.
  static std::unique_ptr<GlobalKeys> open_system(std::function<void()> waker = {});

  // Releases every chord and joins the thread.
  ~GlobalKeys();
  GlobalKeys(const GlobalKeys&) = delete;
  GlobalKeys& operator=(const GlobalKeys&) = delete;

  // Releases the chords held and takes `accelerators` instead, all or none; the answer comes as one
  // Registered or Failed event. Of requests made faster than the layer answers, only the last is
  // carried out and answered.
  void take(std::vector<std::string> accelerators);
  // Releases the chords held; no answer.
  void release();
  // The next queued event, without waiting.
  std::optional<GlobalKeyEvent> try_next();

  struct Impl;

 private:
  explicit GlobalKeys(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veknative::platform
