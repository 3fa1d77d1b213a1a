// The keys the features answer, registered by the features themselves: a feature lists its key
// answers in its update_entries.hpp, `#define VEK_<NAME>_KEYS(X) X(rank, record member, function)`,
// and names the list in its feature.def (`VEK_FEATURE_KEYS(list)` inside an `#ifdef` of its macro,
// with the functions' namespace as VEK_FEATURE_NS); the build gathers the lists
// (feature_entries.cpp), and two answers of one rank are a build error.
//
// A key press the window's filters did not take goes to the answers in rank order, lowest first
// (an open layer over the window before what lies under it, the composer last but the
// transcript's paging): the first that takes it answers, and none after it is asked. An answer
// takes its feature's record, the press and its context:
// `KeyAnswer fn(Record&, const KeyPress&, KeyContext&)`. It reads its own record and the core's
// facts, asks other features through the App's questions (core/view_queries.hpp, on
// `context.facts.root`), and asks for what it wants done by the effects it puts into
// `context.effects`, as a handler does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/core/view_facts.hpp"
#include "toolkit/runtime/event.hpp"
#include "toolkit/runtime/task.hpp"

namespace veknative::app {

class App;

// A key pressed: the key, the modifiers held and the text it produced.
using KeyPress = toolkit::ev::KeyPressed;

// What an answer is given besides its record and the press.
struct KeyContext {
  const ViewFacts& facts;  // the core's facts; `facts.root` for the App's questions
  EffectSink& effects;     // what it asks for, the messages for other features among them
};

// An answer: the key is not this feature's (the next answer is asked), or it took the key, and the
// task is what the key's message answers.
struct KeyAnswer {
  bool taken = false;
  toolkit::Task task;
  static KeyAnswer not_mine() { return {}; }
  // Taken with nothing more to do (the key means nothing here, and goes no further).
  static KeyAnswer swallowed() { return {true, toolkit::Task::none()}; }
  // Taken, and the task answers (a focus question whose message comes back).
  static KeyAnswer with(toolkit::Task task) { return {true, std::move(task)}; }
  // Taken by a message: it is posted, and handling it answers.
  static KeyAnswer by(KeyContext& context, Message message) {
    context.effects.post(std::move(message));
    return {true, toolkit::Task::unchanged()};
  }
};

// The named key pressed with neither Ctrl nor Shift (Enter on a dialog's default button).
inline bool is_plain(const KeyPress& press, toolkit::NamedKey named) {
  return press.key.is(named) && !(press.modifiers & (toolkit::kCtrl | toolkit::kShift));
}

// A dialog's keys, once the answer knows its dialog is the one shown: a plain Enter takes its
// default, Escape puts it away; a key it gives no message for is not its.
inline KeyAnswer dialog_key(KeyContext& context, const KeyPress& press, std::optional<Message> enter,
                            std::optional<Message> escape) {
  if (enter && is_plain(press, toolkit::NamedKey::Enter)) return KeyAnswer::by(context, std::move(*enter));
  if (escape && press.key.is(toolkit::NamedKey::Escape)) return KeyAnswer::by(context, std::move(*escape));
  return KeyAnswer::not_mine();
}

// Ctrl held, Alt not, and the key a character key whose text is exactly "c"/"C" ("v"/"V").
inline bool is_chord_of(const toolkit::Key& key, std::uint32_t modifiers, char lower) {
  if (!(modifiers & toolkit::kCtrl) || (modifiers & toolkit::kAlt)) return false;
  if (key.named != toolkit::NamedKey::None || key.character.size() != 1) return false;
  const char c = key.character[0];
  return c == lower || c == lower - 'a' + 'A';
}
inline bool is_copy_chord(const toolkit::Key& key, std::uint32_t modifiers) { return is_chord_of(key, modifiers, 'c'); }
inline bool is_paste_chord(const toolkit::Key& key, std::uint32_t modifiers) {
  return is_chord_of(key, modifiers, 'v');
}

// One declared answer as the App registers it: its rank, its function's name and the call of it
// on the App's records.
struct KeyEntry {
  int rank = 0;
  const char* name = "";
  KeyAnswer (*answer)(App& app, const KeyPress& press, KeyContext& context) = nullptr;
};

// The declared answers in their order, as the build gathered them.
std::span<const KeyEntry> key_order();

}  // namespace veknative::app
