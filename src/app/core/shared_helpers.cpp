#include "app/core/shared_helpers.hpp"

#include <nlohmann/json.hpp>

#include "model/host_records.hpp"
#include "ui/text_keys/app_core.hpp"
#include "ui/texts.hpp"

namespace veknative::app {

std::vector<Notice> shadowing_copy_notices(const std::vector<std::string>& paths, ui::UiLanguage language) {
  std::vector<Notice> out;
  for (const auto& path : paths) {
    Notice n;
    n.title = std::string(ui::ui_text(language, ui::text_key::NoteCore));
    n.text = ui::text_another_copy(language, path);
    out.push_back(std::move(n));
  }
  return out;
}

std::optional<std::string> keep_listed_workspace(const std::string& requested,
                                                 const std::vector<vek::wire::WorkspaceView>& workspaces) {
  for (const auto& w : workspaces)
    if (w.workspace_id == requested) return requested;
  return std::nullopt;
}

std::string default_branch_name() { return "main"; }

std::optional<std::tuple<std::string, std::string, double>> open_session_goal_ref(const model::SessionModel& model) {
  if (!model.open_session || !model.open_session->goal) return std::nullopt;
  const auto& goal = *model.open_session->goal;
  return std::make_tuple(model.open_session->session_id, goal.id, goal.revision);
}

std::string localized_session_title(ui::UiLanguage language, std::string_view session_id, std::string title) {
  if (language != ui::UiLanguage::Chinese || title != model::session_fallback_title(session_id)) return title;
  return ui::ui_text_fill(language, ui::text_key::SessionId, {{"id", model::session_short_id(session_id)}});
}

bool has_running_task(const model::SessionModel& model) {
  for (const auto& s : model.sessions)
    if (s.running) return true;
  const auto& open = model.open_session;
  return model.selected_session_id && open && open->session_id == *model.selected_session_id && open->turn_running;
}

bool open_session_busy(const model::SessionModel& model) {
  if (!model.selected_session_id) return false;
  for (const auto& s : model.sessions)
    if (s.session_id == *model.selected_session_id && s.running) return true;
  if (model.open_session && model.open_session->session_id == *model.selected_session_id) {
    if (model.open_session->turn_running) return true;
    if (model.open_session->active_attempt && model.open_session->active_attempt->streaming) return true;
  }
  return false;
}

std::vector<std::string> file_attachment_ids(const std::vector<nlohmann::json>& parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) {
    if (!part.is_object()) continue;
    auto type = part.find("type");
    if (type == part.end() || !type->is_string() || *type != "file") continue;
    auto att = part.find("attachment");
    if (att == part.end() || !att->is_object()) continue;
    auto id = att->find("attachmentId");
    if (id != att->end() && id->is_string()) out.push_back(id->get<std::string>());
  }
  return out;
}

std::vector<vek::wire::ImagePart> image_parts(const std::vector<nlohmann::json>& parts) {
  std::vector<vek::wire::ImagePart> out;
  for (const auto& part : parts) {
    if (!part.is_object()) continue;
    auto type = part.find("type");
    if (type == part.end() || !type->is_string() || *type != "image") continue;
    if (auto image = vek::wire::attachment_content_part(part)) out.push_back(std::move(*image));
  }
  return out;
}

}  // namespace veknative::app
