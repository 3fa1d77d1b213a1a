// What the window takes of casting (core/entries.hpp): its menu entries
// and tiles.
#pragma once

#include "app/core/entries.hpp"
#include "app/core/key_answers.hpp"
#include "app/cast/state.hpp"
#include "app/cast/view.hpp"
#include "ui/text_keys/shared.hpp"
#include "app/cast/messages.hpp"
#include "app/apps/messages.hpp"

// The layers over the window's body: (rank, record member, the view, qualified from veknative::app).
#define VEK_CAST_LAYERS(X) X(10, cast, cast_feature::view_target_popup)

// The menu bar's entries: (menu, place, command, label, the message the command is).
#define VEK_CAST_MENU(X) X(2, 12, 3, ui::text_key::CastCentre, msg::CastCentreShow())

// The apps surface's pages: (page, record member, the view, what it reads, its load, qualified
// from veknative::app). The cast centre reads the cast stores again when it opens.
#define VEK_CAST_PAGES(X) \
  X(AppsPage::CastCentre, cast, cast_feature::view_cast_centre_apps_page, PageData::Local, \
    cast_feature::cast_centre_load)

// The apps surface's tiles: (place, page, label, icon, the message that opens the page).
#define VEK_CAST_APPS(X) \
  X(50, AppsPage::CastCentre, ui::text_key::CastCentre, ui::IconKind::Monitor, msg::AppsOpenPage(AppsPage::CastCentre))

// The answers to the keys: (rank, record member, function), asked by rank, lowest first
// (core/key_answers.hpp).
#define VEK_CAST_KEYS(X) X(71, cast, cast_choice_key)

namespace veknative::app::cast_feature {

inline std::optional<Message> cast_centre_load(const AppsPageOpening&) { return msg::CastCentreRefresh(); }

// The display choice: Enter starts casting, Escape cancels.
KeyAnswer cast_choice_key(const CastSlice& s, const KeyPress& press, KeyContext& context);

}  // namespace veknative::app::cast_feature
