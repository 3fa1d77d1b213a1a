// The owner's collaboration handlers: the sharing panel, the collaboration settings page and the
// hub's rooms send one message kind, whose answers of the background jobs come back the same way;
// the Host timer keeps the service informed and reads the phone bridge. They work on the
// feature's record and the window's notice line; the session model is read for the workspaces and
// sessions, the collaboration service is the context's port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "toolkit/render/render.hpp"

#include "app/collab/state.hpp"
#include "app/core/context.hpp"
#include "app/core/message.hpp"
#include "app/guest_room/messages.hpp"

namespace vek::wire {
struct HostEndpoint;
}
namespace veknative::model {
struct SessionModel;
}

#define VEK_COLLAB_HANDLERS(X) \
  X(CollabPanel, collab_panel) \
  X(CollabHostSyncTick, collab_host_sync_tick)

namespace veknative::app::collab_feature {

using toolkit::Task;

// What the collaboration handlers work on.
struct CollabRoom {
  CollabPanelSlice& collab;
  std::optional<NoticeText>& notice_line;  // the window's notice line, which shows their errors
  const model::SessionModel& sessions;
  const std::optional<vek::wire::HostEndpoint>& host;
};

#define VEK_DECLARE_COLLAB_HANDLER(Kind, fn) Task fn(CollabRoom& room, Context& context, Message& message);
VEK_COLLAB_HANDLERS(VEK_DECLARE_COLLAB_HANDLER)
#undef VEK_DECLARE_COLLAB_HANDLER

// A change of the collaboration's stores (its settings, the phone bridge's state, the audit
// trail) landed on their lane: none, or why not, as SettingSaved; a failure is told in the panel's
// notice and the window's notice line.
Message collab_store_written(std::optional<std::string> error);

// The invite link's QR code as a picture; none when the link does not fit a code.
std::optional<toolkit::ImageHandle> invite_qr(std::string_view link);

// A typed number of a settings field: trimmed, an optional leading "+", digits only, within
// `max`; none otherwise (the field's text is then ignored).
std::optional<std::uint64_t> parse_setting_number(std::string_view text, std::uint64_t max);

// The workspace whose folder is the longest whole-folder prefix of `folder`, among those with a folder.
std::optional<std::string> workspace_for_folder(const model::SessionModel& sessions, std::string_view folder);

}  // namespace veknative::app::collab_feature
