#include "app/settings/system_shortcuts.hpp"

#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/composer/messages.hpp"
#include "app/core/context.hpp"
#include "app/settings/state.hpp"
#include "app/core/ui_prefs.hpp"
#include "base/channel.hpp"
#include "platform/global_keys.hpp"
#include "ui/helpers.hpp"
#include "ui/shortcuts.hpp"
#include "ui/text_keys/unplaced.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app {
namespace {

class SystemShortcuts final : public ShortcutRegistration {
 public:
  SystemShortcuts(std::unique_ptr<platform::GlobalKeys> keys, base::WakerSlot wake)
      : keys_(std::move(keys)), wake_(std::move(wake)) {}

  std::optional<ShortcutEvent> try_next() override {
    auto event = keys_->try_next();
    if (!event) return std::nullopt;
    switch (event->kind) {
      case platform::GlobalKeyEvent::Kind::Registered: waiting_ = false; return shortcut_event::Registered{};
      case platform::GlobalKeyEvent::Kind::Failed:
        waiting_ = false;
        return shortcut_event::Failed{std::move(event->text)};
      case platform::GlobalKeyEvent::Kind::Pressed:
        return shortcut_event::Pressed{std::uint8_t(event->slot == 1 ? 1 : 0)};
    }
    return std::nullopt;
  }
  void register_chords(const std::string& slot0, const std::string& slot1) override {
    keys_->take({slot0, slot1});
    waiting_ = true;
  }
  void unregister() override {
    keys_->release();
    waiting_ = false;
  }
  bool waiting() const override { return waiting_; }
  void set_waker(std::function<void()> waker) override { wake_.set(std::move(waker)); }

 private:
  std::unique_ptr<platform::GlobalKeys> keys_;
  base::WakerSlot wake_;  // the key layer's thread calls it after each event
  bool waiting_ = false;  // the App's side: set and cleared on the GUI thread only
};

ui::Shortcut to_ui(const Shortcut& s) { return {s.key, s.command, s.alt, s.shift}; }

}  // namespace

std::shared_ptr<ShortcutRegistration> system_shortcut_events(std::optional<std::string> display,
                                                             std::function<void()> waker) {
  base::WakerSlot wake;
  wake.set(std::move(waker));
  auto keys = display ? platform::GlobalKeys::open_x11(std::move(display), wake.waker())
                      : platform::GlobalKeys::open_system(wake.waker());
  if (!keys) return nullptr;
  return std::make_shared<SystemShortcuts>(std::move(keys), std::move(wake));
}

ShortcutRegistration* shortcut_registration(const SettingsSlice& settings) {
  return dynamic_cast<ShortcutRegistration*>(settings.shortcut_events.get());
}

void clear_global_shortcuts(SettingsSlice& settings) {
  if (auto* registration = shortcut_registration(settings)) registration->unregister();
  settings.shortcuts_registered = false;
  settings.shortcut_error.reset();
}

void retry_global_shortcuts(SettingsSlice& settings, const UiPrefs& prefs, bool preferences_ready) {
  clear_global_shortcuts(settings);
  auto* registration = shortcut_registration(settings);
  if (!registration || !preferences_ready) return;
  registration->register_chords(ui::chord_hotkey_text(to_ui(prefs.crop_shortcut)),
                                ui::chord_hotkey_text(to_ui(prefs.fullscreen_shortcut)));
}

bool global_shortcuts_registering(const SettingsSlice& settings) {
  const auto* registration = shortcut_registration(settings);
  return registration && registration->waiting();
}

std::optional<Message> take_shortcut_events(SettingsSlice& settings, EffectSink& effects) {
  if (!settings.shortcut_events) return std::nullopt;
  while (auto event = settings.shortcut_events->try_next()) {
    if (std::holds_alternative<shortcut_event::Registered>(*event)) {
      settings.shortcuts_registered = true;
      settings.shortcut_error.reset();
    } else if (auto* f = std::get_if<shortcut_event::Failed>(&*event)) {
      settings.shortcuts_registered = false;
      settings.shortcut_error = f->text;
      effects.status(label_detail(ui::text_key::GlobalShortcutsUnavailable, ui::truncate_chars(f->text, 160)));
    } else if (auto* p = std::get_if<shortcut_event::Pressed>(&*event)) {
      if (settings.shortcut_capture_slot != 2) continue;
      return p->flag == 1 ? msg::ScreenshotStart(true) : msg::ScreenshotArea();
    }
  }
  return std::nullopt;
}

}  // namespace veknative::app
