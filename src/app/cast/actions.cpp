// Casting from the main window: offering pages until the user confirms them, the choice of the
// display a cast goes to, and casting the conversation as a document. The cast service behind
// `services.cast` creates the cast sessions and the receiver windows.
#include <algorithm>
#include <atomic>
#include <variant>

#include <fmt/format.h>

#include "app/app.hpp"
#include "ui/text_keys/cast.hpp"
#include "ui/texts.hpp"
#include "vek/wire/projection.hpp"

namespace veknative::app {

namespace {

using ui::UiTextKey;
namespace text_key = ui::text_key;

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// The offers of one run are numbered from one counter, so that each has its own id.
std::uint64_t next_offer_id() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

}  // namespace

void App::offer_cast_pages(std::vector<CastPage> pages) {
  if (pages.empty()) {
    window.notice_line = std::string(ui::ui_text(is_chinese(ui_language), text_key::NoPictureCastHere));
    return;
  }
  cast.cast_second_screen_target = services.cast->pick_cast_monitor();
  CastOffer offer;
  offer.id = next_offer_id();
  if (const auto& first = pages.front().image; first && !first->empty()) {
    offer.thumbnail = toolkit::ImageHandle::from_bytes(*first);
  }
  // The same words in both languages.
  offer.label = fmt::format("将投 {} 页到 {}", pages.size(), local_display_id());
  offer.pages = std::move(pages);
  cast.cast_offer = std::move(offer);
  window.notice_line.reset();
}

void App::start_pending_cast(std::vector<CastPage> pages) {
  if (pages.empty()) {
    window.notice_line = std::string(ui::ui_text(is_chinese(ui_language), text_key::NoPictureCastHere));
    return;
  }
  CastContent content;
  content.pictures = std::move(pages);
  cast_display_launch(std::move(content));
}

void App::launch_cast_display(std::string document, std::string title) {
  CastContent content;
  content.document = CastContent::Document{std::move(document), std::move(title)};
  cast_display_launch(std::move(content));
}

void App::cast_display_launch(CastContent content) {
  const std::string local = local_display_id();
  std::vector<DisplayInfo> targets;
  for (auto& d : services.cast->load_cast_displays()) {
    if (d.online || d.id == local) targets.push_back(std::move(d));
  }
  // This computer's display first, the others by name.
  std::stable_sort(targets.begin(), targets.end(), [&](const DisplayInfo& a, const DisplayInfo& b) {
    const bool a_local = a.id == local, b_local = b.id == local;
    if (a_local != b_local) return a_local;
    return a.name < b.name;
  });
  if (targets.size() > 1) {
    CastChoice choice;
    const bool remembered = cast.last_cast_display && std::any_of(targets.begin(), targets.end(), [&](const DisplayInfo& d) {
                              return d.id == *cast.last_cast_display;
                            });
    choice.selected = remembered ? *cast.last_cast_display : local;
    choice.targets = std::move(targets);
    choice.content = std::move(content);
    cast.cast_choice = std::move(choice);
    return;
  }
  cast_to_display(content, local);
}

void App::cast_to_display(const CastContent& content, const std::string& display_id) {
  // Pages also go to the second screen when the user asked for it and there is one.
  std::optional<CastMonitor> second_screen;
  if (!content.document && cast.cast_second_screen) second_screen = cast.cast_second_screen_target;
  if (auto failure = services.cast->cast_files_to_display(content, display_id, second_screen)) {
    window.notice_line = ui::ui_text_fill(is_chinese(ui_language), failure->window ? text_key::CouldNotOpenCast : text_key::CastFailedReason,
                                   {{"reason", failure->reason}});
  }
}

void App::cast_conversation() {
  const auto& m = session_model;
  const bool open = m.selected_session_id && m.open_session && m.open_session->session_id == *m.selected_session_id;
  if (!open) {
    window.notice_line = std::string(ui::ui_text(is_chinese(ui_language), text_key::NoPictureCastHere));
    return;
  }
  const std::string title(ui::ui_text(is_chinese(ui_language), text_key::ConversationTranscript));
  std::string document = "# " + title + "\n\n";
  bool any = false;
  for (const auto& item : m.open_session->items) {
    std::string text;
    const char* role = nullptr;
    // The section headings are Chinese in both languages.
    if (const auto* user = std::get_if<vek::wire::TranscriptEntry::User>(&item.value)) {
      text = trimmed(user->text);
      role = "你";
    } else if (const auto* reply = std::get_if<vek::wire::TranscriptEntry::Assistant>(&item.value)) {
      text = trimmed(reply->text);
      role = "助手";
    }
    if (!role || text.empty()) continue;
    document += fmt::format("## {}\n\n{}\n\n", role, text);
    any = true;
  }
  if (!any) {
    window.notice_line = std::string(ui::ui_text(is_chinese(ui_language), text_key::NoPictureCastHere));
    return;
  }
  launch_cast_display(std::move(document), title);
}

}  // namespace veknative::app
