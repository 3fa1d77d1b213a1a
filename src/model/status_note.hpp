// What folding a Host event has to tell the user on the status line, in no language: a kind and
// the values it names (ids, paths, counts, the Host's own words), worded by the window in its
// interface language when it shows the line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veknative::model {

enum class Note : std::uint8_t {
  Text,  // the Host's own words, or codes and names with no words of ours: "text" as given
  Connected,
  Disconnected,  // reason
  SessionCount,  // count
  SessionCreated,
  SessionOpened,
  OlderPageLoaded,  // count
  StreamEnded,
  PromptAccepted,
  SearchResultCount,  // count
  Renamed,            // title
  Forked,             // id: the session's short id
  LogExported,        // path
  UnknownCommand,
  CommandFailed,
  CommandExecuted,
  CallFailed,  // context, message
  ApprovalRequested,
  QuestionWithoutQuestions,
  QuestionRequested,
  UnhandledInteraction,  // event
  ModelSelected,         // provider, model, id
  ModelCatalogLoaded,
  ProviderDirectoryLoaded,
  ModelsAdded,
  AddModelFailed,           // stage, code, message
  ModelDeleted,             // provider, model
  DeleteModelFailed,        // code, message
  ModelUpdated,             // provider, model
  EditModelFailed,          // code, message
  AgentPresetCount,         // count
  SettingsNamespaceCount,   // count
  SettingsUpdated,          // name
  BundleCount,              // count
  BundleRestartRequired,    // name
  BundleEnabled,            // name
  BundleDisabled,           // name
  BundleInstalledRestart,   // name
  BundleInstalled,          // name
  BundleChangeFailed,       // name, reason (the Host's words)
  BundleChangeFailedBare,   // name (the Host gave no words)
  BundleInstallFailed,      // name, reason (the Host's words)
  BundleInstallFailedBare,  // name (the Host gave no words)
  CloudProbe,               // detail
  CloudProbeFailed,         // detail
  WatchingDirectory,
  JobKill,           // id, outcome
  ScheduleDeleted,   // id
  ScheduleNotFound,  // id
  TerminalAttached,
  TerminalDetached,
  HostUnreachable,  // a call found no Host to take it
  HostAnswerLost,   // a call's answer was lost after it went
  HostAnswerLate,   // a call's answer did not come in time
};

struct StatusNote {
  Note note = Note::Text;
  std::vector<std::pair<std::string, std::string>> values;  // by placeholder name, as given
  friend bool operator==(const StatusNote&, const StatusNote&) = default;
};

}  // namespace veknative::model
