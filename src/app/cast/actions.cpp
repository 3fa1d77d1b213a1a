// Casting from the main window: offering pages until the user confirms them, the choice of the
// display a cast goes to, and casting the conversation as a document. The cast service behind
// `CastCentre` creates the cast sessions and the receiver windows.
#include <algorithm>
#include <atomic>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "base/text.hpp"
#include "app/cast/actions.hpp"
#include "app/cast/payloads.hpp"
#include "app/core/store_write.hpp"
#include "app/core/language.hpp"
#include "app/core/services.hpp"
#include "app/kit/layers.hpp"
#include "model/session_model.hpp"
#include "ui/text_keys/cast.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/texts.hpp"
#include "vek/wire/projection.hpp"

namespace veknative::app::cast_feature {

namespace {

using ui::UiTextKey;
namespace text_key = ui::text_key;

// The offers of one run are numbered from one counter, so that each has its own id.
std::uint64_t next_offer_id() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

}  // namespace

void offer_pages(CastRun run, std::vector<CastPage> pages) {
  if (pages.empty()) {
    run.notice_line = NoticeText(text_key::NoPictureCastHere);
    return;
  }
  run.cast.cast_second_screen_target = run.centre.pick_cast_monitor();
  CastOffer offer;
  offer.id = next_offer_id();
  if (const auto& first = pages.front().image; first && !first->empty()) {
    offer.thumbnail = toolkit::ImageHandle::from_bytes(*first);
  }
  // The confirmation reads in Chinese in either interface language, as the cast centre's own texts do.
  offer.label =
      kept_in(ui::kChinese, NoticeText(text_key::CastCountPagesDisplay,
                                       {{"count", std::to_string(pages.size())}, {"display", local_display_id()}}));
  offer.pages = std::move(pages);
  run.cast.cast_offer = std::move(offer);
  run.notice_line.reset();
}

void start_pending(CastRun run, std::vector<CastPage> pages) {
  if (pages.empty()) {
    run.notice_line = NoticeText(text_key::NoPictureCastHere);
    return;
  }
  CastContent content;
  content.pictures = std::move(pages);
  display_launch(run, std::move(content));
}

void launch_display(CastRun run, std::string document, std::string title) {
  CastContent content;
  content.document = CastContent::Document{std::move(document), std::move(title)};
  display_launch(run, std::move(content));
}

void display_launch(CastRun run, CastContent content) {
  const std::string local = local_display_id();
  std::vector<DisplayInfo> targets;
  for (auto& d : run.centre.load_cast_displays()) {
    if (d.online || d.id == local) targets.push_back(std::move(d));
  }
  mark_stale_displays(run.centre, run.context, store_written);
  // This computer's display first, the others by name.
  std::stable_sort(targets.begin(), targets.end(), [&](const DisplayInfo& a, const DisplayInfo& b) {
    const bool a_local = a.id == local, b_local = b.id == local;
    if (a_local != b_local) return a_local;
    return a.name < b.name;
  });
  if (targets.size() > 1) {
    CastChoice choice;
    const bool remembered = run.cast.last_cast_display &&
                            std::any_of(targets.begin(), targets.end(),
                                        [&](const DisplayInfo& d) { return d.id == *run.cast.last_cast_display; });
    choice.selected = remembered ? *run.cast.last_cast_display : local;
    choice.targets = std::move(targets);
    choice.content = std::move(content);
    run.cast.cast_choice = std::move(choice);
    return;
  }
  to_display(run, content, local);
}

NoticeText cast_failure_reason(const std::string& reason) {
  if (reason == kReceiverProgramReplaced) return NoticeText(text_key::ProgramFileRebuiltOr);
  if (reason == kNothingToCast) return NoticeText(text_key::NothingCast);
  return reason;
}

void to_display(CastRun run, const CastContent& content, const std::string& display_id) {
  // Pages also go to the second screen when the user asked for it and there is one.
  std::optional<CastMonitor> second_screen;
  if (!content.document && run.cast.cast_second_screen) second_screen = run.cast.cast_second_screen_target;
  // The deck, the session and the display's assignment are written on the sessions' lane; the cast
  // is this window's, and its receiver opens, once they were (CastFilesStored).
  write_store_for<CastFilesWritten>(
      run.context.effects, kSessionsStore, run.centre.cast_files_to_display(content, display_id, second_screen),
      [](const CastFilesWritten& written) { return written.error; },
      [](CastFilesWritten written) { return Message(msg::CastFilesStored(std::move(written))); },
      [display_id](std::string why) {
        CastFilesWritten failed;
        failed.display_id = display_id;
        failed.error = std::move(why);
        return failed;
      });
}

void show_cast(CastSlice& cast, std::optional<NoticeText>& notice_line, Context& context,
               const CastFilesWritten& written) {
  CastCentre& centre = *context.services.cast;
  if (written.error) {
    notice_line = NoticeText(text_key::CastFailedReason).with("reason", cast_failure_reason(*written.error));
  } else {
    // The service runs for the cast, as a cast routed to a display needs it.
    start_cast_service(context.effects, context.services.cast, cast.cast_service_mode, store_written);
    if (auto failure = centre.show_cast(written))
      notice_line = NoticeText(failure->window ? text_key::CouldNotOpenCast : text_key::CastFailedReason)
                        .with("reason", cast_failure_reason(failure->reason));
  }
  refresh_cast_centre(cast, context);
}

void start_cast_service(EffectSink& effects, const std::shared_ptr<CastCentre>& centre, std::uint8_t mode,
                        std::function<Message(std::optional<std::string>)> answer) {
  if (auto work = centre->start_service(mode)) effects.write_store(kSessionsStore, std::move(work), std::move(answer));
}

void conversation(CastRun run, const model::SessionModel& m) {
  const bool open = m.selected_session_id && m.open_session && m.open_session->session_id == *m.selected_session_id;
  if (!open) {
    run.notice_line = NoticeText(text_key::NoPictureCastHere);
    return;
  }
  const std::string title(ui::ui_text(run.language, text_key::ConversationTranscript));
  std::string document = "# " + title + "\n\n";
  bool any = false;
  for (const auto& item : m.open_session->items) {
    std::string text;
    std::optional<UiTextKey> role;
    // The section headings read in Chinese in either interface language; the title follows it.
    if (const auto* user = std::get_if<vek::wire::TranscriptEntry::User>(&item.value)) {
      text = std::string(base::trim_ascii(user->text));
      role = text_key::You;
    } else if (const auto* reply = std::get_if<vek::wire::TranscriptEntry::Assistant>(&item.value)) {
      text = std::string(base::trim_ascii(reply->text));
      role = text_key::Assistant;
    }
    if (!role || text.empty()) continue;
    document += fmt::format("## {}\n\n{}\n\n", ui::ui_text(ui::kChinese, *role), text);
    any = true;
  }
  if (!any) {
    run.notice_line = NoticeText(text_key::NoPictureCastHere);
    return;
  }
  launch_display(run, std::move(document), title);
}

void stop(CastSlice& cast, Context& context) {
  CastCentre& centre = *context.services.cast;
  cast.cast_remote.reset();
  if (auto id = centre.take_cast_session())
    write_cast_store(context, kSessionsStore, [id = *id](CastCentre& port) { return port.end_window_cast(id); });
  refresh_cast_centre(cast, context);
}

void mark_stale_displays(CastCentre& centre, Context& context,
                         std::function<Message(std::optional<std::string>)> answer) {
  if (!centre.stale_displays_shown()) return;
  write_cast_store(
      context, kDisplaysStore, [](CastCentre& port) { return port.mark_stale_displays(); }, std::move(answer));
}

}  // namespace veknative::app::cast_feature
