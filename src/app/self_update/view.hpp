// The update dialog: the card of an offered release with its notes, the installer's state, the
// install confirmation and the buttons, and the rule that decides when the root view shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/update_records.hpp"
#include "app/core/view_facts.hpp"
#include "app/kit/view_parts.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/language.hpp"
#include "ui/text_keys.hpp"

namespace veknative::app {

struct UpdateSlice;

namespace self_update {

// What the update dialog reads: the core's facts, the updates record and whether the left rail
// (with its required-update notice) shows.
struct UpdateView : ViewFacts {
  UpdateView(const App& app);  // NOLINT(google-explicit-constructor): views are called with the App
  const UpdateSlice& updates;
  const std::optional<UpdateRelease>& offer;  // the release offered, as the updates record keeps it
  bool sidebar_visible = false;
};

// A required release waits behind the left rail's notice while a task runs and the user has not
// opened it from there.
bool required_update_waits(const UpdateView& app);
// Whether the root view draws the dialog now.
bool update_dialog_shown(const UpdateView& app);
// The keys of the dialog while it shows: what Enter does (its main button's message) and what
// Escape does (its "Later" or "Cancel"; none while a required release leaves no way but quitting).
std::optional<Message> update_dialog_default(const UpdateView& app);
std::optional<Message> update_dialog_dismiss(const UpdateView& app);
// The card, 468 px wide; the caller centres it over its backdrop.
toolkit::Element view_update_dialog(const UpdateView& app, const UpdateRelease& release);
// The dialog over the whole window with its backdrop; none while it is not drawn.
std::optional<toolkit::Element> view_update_dialog_layer(const UpdateSlice& updates, const ViewFacts& facts);

// A label text that ends in a colon followed by a detail (the kit's).
using app::labelled_text;

// The height of the release notes' box for a text.
float release_notes_height(std::string_view notes);
// The progress bar's value while downloading: 0 while the size is unknown or 0.
float download_fraction(std::uint64_t received, std::optional<std::uint64_t> total);

}  // namespace self_update
}  // namespace veknative::app
