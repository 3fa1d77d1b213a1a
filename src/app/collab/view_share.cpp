// The project sharing panel: the form before sharing, the notice while the room is made and the
// room's join data, guests, branch and actions while sharing.
#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "app/collab/view_kit.hpp"
#include "app/collab/views.hpp"
#include "app/core/services.hpp"
#include "app/core/view_queries.hpp"
#include "app/apps/messages.hpp"
#include "app/guest_room/messages.hpp"
#include "app/kit/view_parts.hpp"
#include "app/core/window_messages.hpp"
#include "toolkit/widgets/focus.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"

namespace veknative::app::collab_feature {

namespace {

constexpr tk::Color kStartInk = tk::Color::rgb8(0x24, 0x1A, 0x05);

// A wrapped text over the card's width.
tk::Text note(std::string text, float size, tk::Color c) {
  return std::move(tk::text(std::move(text)).size(size).line_height(1.3f).color(c).width(Length::fill()));
}
// The invite link, broken anywhere: its token has no place a line may break at, and unbroken it
// would run out of its box into the QR code beside it.
tk::Text link_text(std::string link, float size, tk::Color c) {
  return std::move(note(std::move(link), size, c).wrapping(tk::Wrapping::WordOrGlyph));
}
Element choice_row(std::vector<Element> rows, float spacing) {
  return tk::row(std::move(rows)).spacing(spacing).width(Length::fill());
}

Element form_face(const SharePanelState& s, const CollabRooms& port, const ui::Palette& p, ui::UiLanguage language,
                  bool plugin_on) {
  tk::Flex col = tk::column().spacing(8).width(Length::fill());
  col.push(note(T(language, K::ShareProjectSoGuests), 11.5f, p.muted));
  col.push(choice_row({collab_view_row(p, T(language, K::ReadOnlyCollab), !s.write, panel_msg(Kind::SetTier, {}, 0)),
                       collab_view_row(p, T(language, K::ReadWrite), s.write, panel_msg(Kind::SetTier, {}, 1))},
                      8));
  col.push(note(T(language, s.write ? K::ReadWriteGuestsCan : K::ReadOnlyGuestsCan), 10.5f, p.faint));
  if (s.write) {
    col.push(collab_text(T(language, K::Isolation), 10.5f, p.faint));
    col.push(choice_row(
        {collab_view_row(p, T(language, K::ReuseCurrentBranch), !s.isolate, panel_msg(Kind::SetIsolation, {}, 0)),
         collab_view_row(p, T(language, K::IsolatedBranch), s.isolate, panel_msg(Kind::SetIsolation, {}, 1))},
        8));
    if (s.isolate) {
      col.push(note(T(language, K::IsolatedBranchOpensSeparate), 10, p.faint));
      if (!plugin_on)
        col.push(
            tk::row({note(T(language, K::IsolatedBranchesNeedWorktree), 10, p.amber), tk::horizontal_space(),
                     collab_view_chip(p, ui::IconKind::Cube, T(language, K::EnablePlugin), msg::AppsOpenPlugins())})
                .spacing(6)
                .align_items(Align::Centre)
                .width(Length::fill()));
    }
  }
  col.push(collab_text(T(language, K::Access), 10.5f, p.faint));
  col.push(choice_row({collab_view_row(p, T(language, K::LAN), !s.remote, panel_msg(Kind::SetAccess, {}, 0)),
                       collab_view_row(p, T(language, K::RemoteCollab), s.remote, panel_msg(Kind::SetAccess, {}, 1))},
                      8));
  if (s.remote && !port.remote_base()) col.push(note(T(language, K::RemoteCollaborationNeedsRelay), 10.5f, p.red));
  col.push(collab_text(T(language, K::DemandCheck), 10.5f, p.faint));
  col.push(choice_row(
      {collab_view_row(p, T(language, K::OffCollab), s.precheck == 0, panel_msg(Kind::SetDemandCheck, {}, 0)),
       collab_view_row(p, T(language, K::AssessFirst), s.precheck == 1, panel_msg(Kind::SetDemandCheck, {}, 1)),
       collab_view_row(p, T(language, K::AssessConfirm), s.precheck == 2, panel_msg(Kind::SetDemandCheck, {}, 2))},
      6));
  col.push(note(T(language, K::RecommendedNonTechnicalCollaborators), 10, p.faint));
  const ui::Palette pal = p;
  col.push(root::collab_centred_button(collab_text(T(language, K::StartSharing), 12.5f, kStartInk), 34,
                                       panel_msg(Kind::StartSharing), [pal](const tk::Theme&, tk::ButtonStatus st) {
                                         tk::ButtonStyle b;
                                         b.background = tk::Background(
                                             st == tk::ButtonStatus::Hovered ? pal.accent_light : pal.accent);
                                         b.text_color = kStartInk;
                                         b.border = tk::Border::rounded(ui::kControlRadius);
                                         return b;
                                       }));
  return col;
}

Element creating_face(const SharePanelState& s, const ui::Palette& p, ui::UiLanguage language) {
  tk::Flex col = tk::column().spacing(8).width(Length::fill());
  col.push(collab_text(T(language, K::CreatingCollaborationRoom), 12, p.muted));
  if (s.invite_link) col.push(link_text(*s.invite_link, 10.5f, p.faint));
  return col;
}

Element merge_element(const std::optional<std::string>& state, const ui::Palette& p, ui::UiLanguage language) {
  if (state == "merged") return collab_text(T(language, K::Merged), 9.5f, p.green);
  if (state == "conflict") return collab_text(T(language, K::ConflictCollab), 9.5f, p.red);
  if (state == "checks_failed") return collab_text(T(language, K::ChecksFailed), 9.5f, p.red);
  return tk::row(
             {collab_view_chip(p, ui::IconKind::Branch, T(language, K::MergeIntoCurrentBranch), panel_msg(Kind::Merge)),
              collab_view_chip(p, ui::IconKind::Trash, T(language, K::DiscardBranch), panel_msg(Kind::DiscardBranch))})
      .spacing(6);
}

// Stop sharing fills the width the action row leaves, in an equal share with the row's gap.
Element stop_button(const ui::Palette& p, ui::UiLanguage language) {
  const ui::Palette pal = p;
  return tk::button(tk::container(tk::row({ui::icon(ui::IconKind::Stop, 11, p.red),
                                           collab_text(T(language, K::StopSharing), 11, p.red)})
                                      .spacing(5)
                                      .align_items(Align::Centre))
                        .width(Length::fill())
                        .height(Length::fill())
                        .center())
      .padding(tk::Padding(0, 10))
      .width(Length::fill())
      .height(Length::fixed(28))
      .on_press(root::M(panel_msg(Kind::StopSharing)))
      .style([pal](const tk::Theme&, tk::ButtonStatus st) {
        tk::ButtonStyle b;
        b.background = tk::Background(
            pal.red.with_alpha(st == tk::ButtonStatus::Hovered ? ui::kSoftBorderAlpha : ui::kSoftFillAlpha));
        b.text_color = pal.red;
        b.border = tk::Border::rounded(7).with(pal.red.with_alpha(ui::kSignalBorderAlpha), 1);
        return b;
      });
}

Element sharing_face(const SharePanelState& s, const CollabRooms& port, const ui::Palette& p, ui::UiLanguage language) {
  tk::Flex col = tk::column().spacing(8).width(Length::fill());
  const auto room = port.room_for_workspace(s.workspace_id);
  const std::vector<CollabGuestInfo> guests = s.space_id && room ? room->guests : std::vector<CollabGuestInfo>{};
  std::string count = T(language, K::CountGuestS);
  for (auto at = count.find("{count}"); at != std::string::npos; at = count.find("{count}"))
    count.replace(at, 7, std::to_string(guests.size()));
  col.push(
      tk::row({tk::container(tk::space(Length::fixed(7), Length::fixed(7))).style(ui::panel_box(p.green, p.green, 4)),
               collab_text(T(language, K::Sharing), 10.5f, p.green), collab_text(std::move(count), 10.5f, p.faint)})
          .spacing(6)
          .align_items(Align::Centre));
  if (s.lan_address)
    col.push(
        collab_text(fmt::format("{} {} · {}", T(language, K::LANAddress), *s.lan_address, s.lan_port), 10, p.faint));
  else
    col.push(note(T(language, K::NoUsableLANAddress), 10, p.amber));

  tk::Flex invite = tk::column().spacing(6).width(Length::fill());
  invite.push(collab_text(T(language, K::InviteLink), 10, p.faint));
  if (s.invite_link) {
    invite.push(tk::container(link_text(*s.invite_link, 10, p.muted))
                    .padding(tk::Padding(5, 7))
                    .width(Length::fill())
                    .style(ui::panel_box(p.sunken, p.divider, 6)));
    invite.push(
        tk::row({collab_view_chip(p, ui::IconKind::Copy, T(language, K::CopyInvite), panel_msg(Kind::CopyInvite)),
                 collab_view_chip(p, ui::IconKind::CornerBrackets, T(language, K::OpenGuestPage),
                                  msg::LinkOpenInBrowser(*s.invite_link))})
            .spacing(6));
  }
  if (s.passcode)
    invite.push(tk::row({collab_text(T(language, K::Passcode), 10, p.faint),
                         collab_text(*s.passcode, 14, p.accent).font(tk::Font::mono())})
                    .spacing(8)
                    .align_items(Align::Centre));
  tk::Flex join = tk::row({std::move(invite)}).spacing(10).align_items(Align::Start).width(Length::fill());
  // Large enough that a phone's camera, or a reader of the window's picture, resolves a link's
  // modules: at 80 px a link-sized code drew its modules under 2 px apart and did not always read.
  if (s.qr)
    join.push(tk::container(tk::image(*s.qr).width(Length::fixed(132)).height(Length::fixed(132)))
                  .width(Length::fixed(140))
                  .height(Length::fixed(140))
                  .padding(4)
                  .style(ui::panel_box(tk::Color::rgb8(0xFF, 0xFF, 0xFF), tk::Color::rgb8(0xFF, 0xFF, 0xFF), 6)));
  col.push(std::move(join));

  for (std::size_t i = 0; i < guests.size() && i < 3; ++i) {
    const auto& g = guests[i];
    col.push(
        tk::row({collab_text(g.name, 11, p.muted),
                 collab_view_chip(p, ui::IconKind::People, T(language, g.editor ? K::ReadWrite : K::ReadOnlyCollab),
                                  panel_msg(Kind::SetGuestRole, g.id, g.editor ? 0 : 1)),
                 collab_text(g.client, 10, p.faint), tk::horizontal_space(),
                 collab_view_chip(p, ui::IconKind::Close, T(language, K::Kick), panel_msg(Kind::KickGuest, g.id))})
            .spacing(6)
            .align_items(Align::Centre)
            .width(Length::fill()));
  }
  if (guests.size() > 3) col.push(collab_text(fmt::format("+{}", guests.size() - 3), 10, p.faint));

  if (room && room->branch) {
    std::string files = room->merge_changed_files ? fmt::format("{} files → {}", *room->merge_changed_files,
                                                                room->merge_target.value_or("HEAD"))
                                                  : std::string();
    // The merge and discard chips take a line of their own under the branch: beside a long
    // branch name they would run past the card's edge.
    col.push(tk::row({collab_text(T(language, K::Branch), 10, p.faint), collab_text(*room->branch, 10, p.muted),
                      collab_text(std::move(files), 9.5f, p.faint)})
                 .spacing(6)
                 .align_items(Align::Centre)
                 .width(Length::fill()));
    col.push(tk::row({tk::horizontal_space(), merge_element(room->merge_state, p, language)}).width(Length::fill()));
  }
  col.push(note(T(language, s.write ? K::ReadWriteGuestsCan : K::ReadOnlyGuestsCan), 10, p.faint));
  tk::Flex actions = tk::row().spacing(6).align_items(Align::Centre).width(Length::fill());
  if (s.write)
    actions.push(
        collab_view_chip(p, ui::IconKind::Shield, T(language, K::SwitchReadOnly), panel_msg(Kind::MakeReadOnly)));
  actions.push(tk::horizontal_space());
  if (port.settings().audit_enabled)
    actions.push(
        collab_view_chip(p, ui::IconKind::Download, T(language, K::ExportAudit), panel_msg(Kind::ExportAudit)));
  actions.push(stop_button(p, language));
  col.push(std::move(actions));
  return col;
}

}  // namespace

Element view_share_project(const CollabPanelSlice& collab, const CollabRooms& port, const ui::Palette& p,
                           ui::UiLanguage language) {
  if (!collab.panel) return tk::space(Length::fixed(0), Length::fixed(0));
  const SharePanelState& s = *collab.panel;
  tk::Flex col = tk::column().spacing(8).width(Length::fill());
  col.push(tk::row({ui::icon(ui::IconKind::People, 14, p.teal),
                    collab_text(fmt::format("{} · {}", T(language, K::Collaboration), ui::truncate_chars(s.title, 22)),
                                12.5f, p.text),
                    tk::horizontal_space(),
                    collab_view_chip(p, ui::IconKind::Close, T(language, K::CloseCollab), panel_msg(Kind::Close))})
               .spacing(7)
               .align_items(Align::Centre)
               .width(Length::fill()));
  col.push(ui::divider_h(p));
  switch (s.phase) {
    case SharePanelPhase::NotShared: col.push(form_face(s, port, p, language, collab.worktree_plugin_enabled)); break;
    case SharePanelPhase::Creating: col.push(creating_face(s, p, language)); break;
    default: col.push(sharing_face(s, port, p, language)); break;
  }
  if (s.notice) col.push(note(notice_text(language, *s.notice), 10.5f, p.red));
  // Tab moves among the panel's own buttons (a ring shows which has the keyboard).
  return tk::container(tk::focus_scope(std::move(col)))
      .width(Length::fixed(400))
      .padding(12)
      .style(ui::panel_box(p.surface, p.border, ui::kCardRadius, ui::kCardShadow));
}

std::optional<tk::Element> view_share_project_popover(const CollabPanelSlice& collab, const ViewFacts& facts) {
  return view_share_project(collab, collab_rooms(facts.root), ui::palette_for(facts.appearance == 1),
                            facts.ui_language);
}

}  // namespace veknative::app::collab_feature
