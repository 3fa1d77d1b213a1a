#include "app/core/status_note.hpp"

#include <utility>

#include "ui/text_keys/app_core.hpp"
#include "ui/text_keys/composer.hpp"
#include "ui/text_keys/shared.hpp"

namespace veknative::app {

namespace {

namespace K = ui::text_key;
using model::Note;

// The text of a note other than a text as given.
ui::UiTextKey note_key(Note note) {
  switch (note) {
    case Note::Connected: return K::ConnectedCore;
    case Note::Disconnected: return K::DisconnectedReason;
    case Note::SessionCount: return K::CountSessionS;
    case Note::SessionCreated: return K::SessionCreated;
    case Note::SessionOpened: return K::SessionOpened;
    case Note::OlderPageLoaded: return K::LoadedOlderPageCount;
    case Note::StreamEnded: return K::SessionStreamEnded;
    case Note::PromptAccepted: return K::PromptAccepted;
    case Note::SearchResultCount: return K::CountSearchResultS;
    case Note::Renamed: return K::RenamedTitle;
    case Note::Forked: return K::ForkedTitle;
    case Note::LogExported: return K::SessionLogExportedPath;
    case Note::UnknownCommand: return K::UnknownCommand;
    case Note::CommandFailed: return K::CommandFailed;
    case Note::CommandExecuted: return K::CommandExecuted;
    case Note::CallFailed: return K::ContextFailedMessage;
    case Note::HostUnreachable: return K::CouldNotReachHost;
    case Note::HostAnswerLost: return K::HostsAnswerLostMay;
    case Note::HostAnswerLate: return K::HostDidNotAnswer;
    case Note::ApprovalRequested: return K::ApprovalRequested;
    case Note::QuestionWithoutQuestions: return K::QuestionRequestHadNo;
    case Note::QuestionRequested: return K::QuestionRequested;
    case Note::UnhandledInteraction: return K::UnhandledInteractionEvent;
    case Note::ModelSelected: return K::ModelProviderModelSelected;
    case Note::ModelCatalogLoaded: return K::ModelCatalogLoaded;
    case Note::ProviderDirectoryLoaded: return K::ProviderDirectoryLoaded;
    case Note::ModelsAdded: return K::ModelsAdded;
    case Note::AddModelFailed: return K::AddModelStageCode;
    case Note::ModelDeleted: return K::ModelDeletedProviderModel;
    case Note::DeleteModelFailed: return K::DeleteModelCodeMessage;
    case Note::ModelUpdated: return K::ModelUpdatedProviderModel;
    case Note::EditModelFailed: return K::EditModelCodeMessage;
    case Note::AgentPresetCount: return K::CountAgentPresetS;
    case Note::SettingsNamespaceCount: return K::CountSettingsNamespaceS;
    case Note::SettingsUpdated: return K::SettingsUpdatedName;
    case Note::BundleCount: return K::CountBundleS;
    case Note::BundleRestartRequired: return K::NameRestartRequired;
    case Note::BundleEnabled: return K::NameEnabled;
    case Note::BundleDisabled: return K::NameDisabled;
    case Note::BundleInstalledRestart: return K::NameInstalledRestartRequired;
    case Note::BundleInstalled: return K::NameInstalled;
    case Note::BundleChangeFailed: return K::NameCouldNotChangedReason;
    case Note::BundleChangeFailedBare: return K::NameCouldNotChangedHost;
    case Note::BundleInstallFailed: return K::NameCouldNotInstalledReason;
    case Note::BundleInstallFailedBare: return K::NameCouldNotInstalledHost;
    case Note::CloudProbe: return K::CloudProviderProbeDetail;
    case Note::CloudProbeFailed: return K::CloudProviderProbeFailed;
    case Note::WatchingDirectory: return K::WatchingDirectoryChanges;
    case Note::JobKill: return K::JobKillIdOutcome;
    case Note::ScheduleDeleted: return K::ScheduleDeletedId;
    case Note::ScheduleNotFound: return K::ScheduleNotFoundId;
    case Note::TerminalAttached: return K::TerminalAttached;
    case Note::TerminalDetached: return K::TerminalDetached;
    case Note::Text: break;
  }
  return K::UnknownCommand;
}

}  // namespace

NoticeText status_note_text(const model::StatusNote& note) {
  if (note.note == Note::Text) {
    for (const auto& [name, value] : note.values)
      if (name == "text") return NoticeText(value);
    return NoticeText();
  }
  NoticeText text(note_key(note.note));
  for (const auto& [name, value] : note.values) {
    // A session is named by its short id, worded as the window names an untitled session.
    if (name == "id" && (note.note == Note::Forked || note.note == Note::ModelSelected)) {
      text = std::move(text).with("title", NoticeText(K::SessionId, {{"id", value}}));
    } else {
      text.args.emplace_back(name, value);
    }
  }
  // What became of a call the Host did not answer, or of a plugin change it did not make, is the
  // window's own word, in its language; the Host's news reads in English whatever the interface
  // language, as the Host's own log does.
  switch (note.note) {
    case Note::HostUnreachable:
    case Note::HostAnswerLost:
    case Note::HostAnswerLate:
    case Note::BundleChangeFailed:
    case Note::BundleChangeFailedBare:
    case Note::BundleInstallFailed:
    case Note::BundleInstallFailedBare: return text;
    default: break;
  }
  return kept_in(ui::kEnglish, text);
}

}  // namespace veknative::app
