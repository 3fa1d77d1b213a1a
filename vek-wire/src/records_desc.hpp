// The field tables of every Host record, declared once so that records of one family can nest
// records of another.
#pragma once

#include "records_reader.hpp"
#include "vek/wire/records/models.hpp"
#include "vek/wire/records/plugins.hpp"
#include "vek/wire/records/presets.hpp"
#include "vek/wire/records/providers.hpp"
#include "vek/wire/records/session.hpp"
#include "vek/wire/records/settings.hpp"
#include "vek/wire/records/workspace.hpp"

VEK_DECLARE_RECORD(vek::wire::SessionSummary)
VEK_DECLARE_RECORD(vek::wire::SessionListValue)
VEK_DECLARE_RECORD(vek::wire::SessionSearchItem)
VEK_DECLARE_RECORD(vek::wire::SessionWireEvent)
VEK_DECLARE_RECORD(vek::wire::WorkspaceView)
VEK_DECLARE_RECORD(vek::wire::WorkspaceBaseline)
VEK_DECLARE_RECORD(vek::wire::WorkspaceDirectoryEntry)
VEK_DECLARE_RECORD(vek::wire::WorkspaceDirectoryListing)
VEK_DECLARE_RECORD(vek::wire::WorkspaceFileText)
VEK_DECLARE_RECORD(vek::wire::PermissionOption)
VEK_DECLARE_RECORD(vek::wire::PermissionCatalog)
VEK_DECLARE_RECORD(vek::wire::AgentPresetRow)
VEK_DECLARE_RECORD(vek::wire::AgentPresetRoster)
VEK_DECLARE_RECORD(vek::wire::SettingsNamespaceView)
VEK_DECLARE_RECORD(vek::wire::SettingsDescribeValue)
VEK_DECLARE_RECORD(vek::wire::ModelSelection)
VEK_DECLARE_RECORD(vek::wire::LlmProviderInfo)
VEK_DECLARE_RECORD(vek::wire::ConfigurableProvider)
VEK_DECLARE_RECORD(vek::wire::CredentialInfo)
VEK_DECLARE_RECORD(vek::wire::ProviderDirectory)
VEK_DECLARE_RECORD(vek::wire::ModelCatalogModel)
VEK_DECLARE_RECORD(vek::wire::ModelProviderGroup)
VEK_DECLARE_RECORD(vek::wire::ModelCatalogFailure)
VEK_DECLARE_RECORD(vek::wire::ModelCatalog)
VEK_DECLARE_RECORD(vek::wire::BundleInstallTarget)
VEK_DECLARE_RECORD(vek::wire::PluginLocalizedMeta)
VEK_DECLARE_RECORD(vek::wire::BundleInfo)
VEK_DECLARE_RECORD(vek::wire::ChangeFailure)
VEK_DECLARE_RECORD(vek::wire::ChangeResult)

// Defines the public reader, list reader and debug text of a record in one line.
#define VEK_RECORD_READERS(R, reader) \
  Result<R> reader(nlohmann::json value) { return detail::read_record<R>(std::move(value)); } \
  std::string debug_string(const R& r) { return detail::debug_record(r); }

#define VEK_LIST_READER(R, reader) \
  Result<std::vector<R>> reader(nlohmann::json value) { return detail::read_record_list<R>(std::move(value)); }
