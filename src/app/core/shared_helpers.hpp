// Small operations other parts lean on: shadowing-copy notices, the new ticket form's initial
// state, URL path segments, two decisions of the tick, the open session's goal, whether a task
// runs and two filters of message content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/session_model.hpp"
#include "ui/language.hpp"
#include "vek/wire/content.hpp"

namespace veknative::app {

struct Notice {
  std::string title;
  std::string text;
  friend bool operator==(const Notice&, const Notice&) = default;
};
// One notice per copy of the program that starts before this one, in the order given.
std::vector<Notice> shadowing_copy_notices(const std::vector<std::string>& paths, ui::UiLanguage language);

// The requested workspace id when the Host lists a workspace with exactly that id.
std::optional<std::string> keep_listed_workspace(const std::string& requested,
                                                 const std::vector<vek::wire::WorkspaceView>& workspaces);
// The branch text shown when git cannot tell the current branch.
std::string default_branch_name();

// (session id, goal id, goal revision) of the open session's goal.
std::optional<std::tuple<std::string, std::string, double>> open_session_goal_ref(const model::SessionModel& model);

// A task runs: a listed session has its running flag set, or the selected session has a turn in
// progress. The session header bar, the left rail and the update dialog ask this one question.
bool has_running_task(const model::SessionModel& model);
// A session's title in the interface language: the made-up name of an untitled session ("Session"
// and the id's first part) from the text table, any other title as it is.
std::string localized_session_title(ui::UiLanguage language, std::string_view session_id, std::string title);
// The selected session runs: its listed flag is set, or its turn runs or streams a reply.
bool open_session_busy(const model::SessionModel& model);

// Attachment ids of the "file" parts, in order.
std::vector<std::string> file_attachment_ids(const std::vector<nlohmann::json>& parts);
// The "image" parts that read as image content records, in order.
std::vector<vek::wire::ImagePart> image_parts(const std::vector<nlohmann::json>& parts);

}  // namespace veknative::app
