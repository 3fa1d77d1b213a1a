// Resets of the state that belongs to the selected session, on the records that hold it: the
// view's (selection, scroll, queue editor) and the caches' (expanded rows, media asked for, the
// picture viewer), each once per change of the selection; the question cards' answers kept in step
// with the pending questions, the item notice's countdown and the frame log's report.
#pragma once

#include <optional>
#include <string>

namespace veknative::model {
struct SessionModel;
}
namespace veknative::toolkit {
class ViewTimes;
class Task;
}  // namespace veknative::toolkit

namespace veknative::app {

struct AppServices;
struct UiPrefs;
// The records the resets work on (their folders' state.hpp), named here rather than through
// app/records.hpp, whose list follows the feature folders a build adds.
struct ComposerSlice;
struct FilesSlice;
struct PicturesSlice;
struct TranscriptSlice;
struct WindowSlice;

void reset_session_view(const std::optional<std::string>& selected, TranscriptSlice& transcript,
                        ComposerSlice& composer, FilesSlice& files);
void reset_session_caches(const std::optional<std::string>& selected, TranscriptSlice& transcript,
                          PicturesSlice& pictures, FilesSlice& files, UiPrefs& prefs);
void prune_question_state(const model::SessionModel& session_model, TranscriptSlice& transcript);
// The records of a transcript the session model let go, freed on the blocking pool (a long one
// hands its pages back to the system); none when it let none go.
toolkit::Task release_spent_records(model::SessionModel& session_model);
// Counts the notice under a reply down; it goes at the end of its time, or at once when its reply
// is no longer in the open transcript.
void tick_notice(TranscriptSlice& transcript, const model::SessionModel& session_model);
// Reports the frame statistics while the frame log is on.
void flush_frame_log(WindowSlice& window, const toolkit::ViewTimes* views, const AppServices& services);

}  // namespace veknative::app
