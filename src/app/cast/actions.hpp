// Casting from the main window on the feature's record: pages are offered first and cast once the
// user confirms them; a document goes to the display choice at once. With more than one display to
// choose from, the choice waits in the record's `cast_choice`; failures land in the window's
// notice line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cast/messages.hpp"
#include "app/cast/state.hpp"
#include "app/core/context.hpp"
#include "app/core/notice.hpp"
#include "ui/language.hpp"

namespace veknative::model {
struct SessionModel;
}

namespace veknative::app {
class CastCentre;
}

namespace veknative::app::cast_feature {

// What a cast works with besides the feature's record.
struct CastRun {
  CastSlice& cast;
  std::optional<NoticeText>& notice_line;             // the window's notice: why nothing was cast
  CastCentre& centre;                                 // the cast service
  ui::UiLanguage language = ui::UiLanguage::English;  // the language the interface speaks
  Context& context;                                   // where its store changes are asked
};

void offer_pages(CastRun run, std::vector<CastPage> pages);
void start_pending(CastRun run, std::vector<CastPage> pages);
void launch_display(CastRun run, std::string document, std::string title);
void display_launch(CastRun run, CastContent content);
void to_display(CastRun run, const CastContent& content, const std::string& display_id);
// A cast's writes came back: what failed is told in the notice line; else the service runs for it
// and the cast is this window's, its receiver opened.
void show_cast(CastSlice& cast, std::optional<NoticeText>& notice_line, Context& context,
               const CastFilesWritten& written);
// The open session's prompts and replies as one document.
void conversation(CastRun run, const model::SessionModel& sessions);
// A failure's reason as the window shows it: the codes worded in the interface language, any
// other reason as it stands.
NoticeText cast_failure_reason(const std::string& reason);
// Ends the cast this window runs: the remote closes at once, the session ends on the sessions'
// lane and the cast centre shows the stores anew once it did.
void stop(CastSlice& cast, Context& context);
// The displays gone offline that the last read showed are marked so in the registry, on its lane;
// `answer` makes the message of what that came to (none: a failure is only logged).
void mark_stale_displays(CastCentre& centre, Context& context,
                         std::function<Message(std::optional<std::string>)> answer = {});
// The cast stores the window changes, each written on its own lane.
inline constexpr const char* kGrantsStore = "cast grants";
inline constexpr const char* kDevicesStore = "cast sign-ins";
inline constexpr const char* kSessionsStore = "cast sessions";
inline constexpr const char* kStrokesStore = "cast strokes";
inline constexpr const char* kConfigStore = "cast configuration";
inline constexpr const char* kDisplaysStore = "cast displays";
// A store change's outcome as CastStoreWritten: the notice line tells a failure and the page is
// read again.
Message store_written(std::optional<std::string> error);
// Asks the cast service for a change of one of its stores, run on that store's lane; its outcome
// comes back as the message `answer` makes of it.
void write_cast_store(Context& context, const char* store, std::function<std::optional<std::string>(CastCentre&)> write,
                      std::function<Message(std::optional<std::string>)> answer = store_written);
// Switches the cast service to `mode` (CastCentre::start_service) and asks what goes with it in the
// stores on the sessions' lane, after the casts asked before it (a switch to off ends the sessions
// they recorded, and a start and a stop keep their order in control.json); `answer` makes the
// message of what that came to (none: a failure is only logged).
void start_cast_service(EffectSink& effects, const std::shared_ptr<CastCentre>& centre, std::uint8_t mode,
                        std::function<Message(std::optional<std::string>)> answer = {});
// Whether a display id names a display of this computer: its device id (the part of the local
// display id before "/") followed by "/".
bool is_own_display(const std::string& display_id, const std::string& local_display);

}  // namespace veknative::app::cast_feature
