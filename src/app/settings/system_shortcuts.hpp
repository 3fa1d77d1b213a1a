// The system-wide registration of the two screenshot chords: the desktop's key layer (X11 key
// grabs) behind the App's shortcut event queue, and the App's operations on it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/message.hpp"
#include "app/core/notice.hpp"
#include "app/core/shortcut_events.hpp"
#include "ui/language.hpp"

namespace veknative::app {

class EffectSink;
struct SettingsSlice;
struct UiPrefs;

// A shortcut event queue that can also be asked to register chords.
class ShortcutRegistration : public ShortcutEvents {
 public:
  // Registers the two chords (accelerator texts, slot 0 then slot 1) in place of any earlier
  // ones; the answer comes as a registration result or an error.
  virtual void register_chords(const std::string& slot0, const std::string& slot1) = 0;
  // Drops the registration; no answer.
  virtual void unregister() = 0;
  // A registration was asked and its answer has not been taken yet.
  virtual bool waiting() const = 0;
};

// The queue over the X server named `display` (the DISPLAY variable's when none); none when no X
// server answers, and the chords then act inside the window only. `waker` runs on the layer's
// thread after each event.
std::shared_ptr<ShortcutRegistration> system_shortcut_events(std::optional<std::string> display = std::nullopt,
                                                             std::function<void()> waker = {});

// The record's registration: none when its queue cannot register (or there is none).
ShortcutRegistration* shortcut_registration(const SettingsSlice& settings);

// Drops the system-wide registration and clears its outcome.
void clear_global_shortcuts(SettingsSlice& settings);
// Drops the system-wide registration, clears its failure and, once the preferences are loaded,
// registers both chords of the preferences again.
void retry_global_shortcuts(SettingsSlice& settings, const UiPrefs& prefs, bool preferences_ready);

// Takes in the shortcut service's events up to the first press that counts: a registration's
// answer is kept in the record, a failure also goes to the status line (into `effects`); a press
// while the settings capture a new chord is dropped. The message the counted press asks for, or
// none.
std::optional<Message> take_shortcut_events(SettingsSlice& settings, EffectSink& effects);

// The desktop was asked to register the chords and has not answered yet.
bool global_shortcuts_registering(const SettingsSlice& settings);

}  // namespace veknative::app
