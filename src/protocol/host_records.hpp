// The Host records that Host events carry: the wire library's strict records.
#pragma once

#include "vek/wire/records/models.hpp"
#include "vek/wire/records/plugins.hpp"
#include "vek/wire/records/presets.hpp"
#include "vek/wire/records/providers.hpp"
#include "vek/wire/records/session.hpp"
#include "vek/wire/records/settings.hpp"
#include "vek/wire/records/workspace.hpp"

namespace veknative::protocol {

using vek::wire::AgentPresetRow;
using vek::wire::BundleInfo;
using vek::wire::ChangeResult;
using vek::wire::CredentialInfo;
using vek::wire::CredentialMap;
using vek::wire::ModelCatalog;
using vek::wire::ModelSelection;
using vek::wire::PermissionCatalog;
using vek::wire::ProviderDirectory;
using vek::wire::SessionSearchItem;
using vek::wire::SessionSummary;
using vek::wire::SessionWireEvent;
using vek::wire::SettingsDescribeValue;
using vek::wire::SettingsNamespaceView;
using vek::wire::WorkspaceBaseline;
using vek::wire::WorkspaceDirectoryEntry;
using vek::wire::WorkspaceFileText;
using vek::wire::WorkspaceView;

}  // namespace veknative::protocol
