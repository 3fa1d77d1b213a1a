// The managed Node.js runtime: the compiled-in manifest and the per-user runtime directory.
//
// Platform mapping: on Windows the runtime directory is %LOCALAPPDATA%\VEKNative\runtime and
// the unpacked release holds node.exe and npm.cmd directly; elsewhere the directory is
// $XDG_DATA_HOME/VEKNative/runtime (else $HOME/.local/share/VEKNative/runtime) and the release
// holds bin/node and bin/npm.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veknative::runtime {

enum class ArchiveKind : std::uint8_t { Zip = 0, TarGz = 1 };

struct RuntimeArtifact {
  std::string platform;
  std::string file;
  std::string sha256;
  std::string root;
  std::uint64_t size = 0;
  ArchiveKind archive = ArchiveKind::TarGz;
};

// The manifest text compiled into the program (format "vek/runtime@1").
std::string_view runtime_manifest_text();
// "linux-x86_64", "windows-x86_64", ...
std::string platform_key();

std::optional<std::filesystem::path> runtime_dir();
std::string runtime_node_version();
std::optional<std::filesystem::path> managed_node_dir();
std::optional<std::filesystem::path> managed_node_program();
std::optional<std::filesystem::path> managed_host_entry();
std::optional<std::string> managed_host_version();
std::optional<RuntimeArtifact> runtime_artifact();
// Reads one artifact entry of a manifest text; used by runtime_artifact and by tests.
std::optional<RuntimeArtifact> artifact_from_manifest(std::string_view manifest_text, std::string_view platform);
// The download URL: the mirror the user set, else VEK_RUNTIME_BASE, else the manifest's base (the
// first that is not blank, trimmed, trailing "/" removed), then "/" and the artifact's file.
std::string runtime_download_base(const RuntimeArtifact& artifact, std::string_view mirror = {});

// File names of the Node.js and npm programs inside an unpacked release folder.
std::filesystem::path node_program_in(const std::filesystem::path& release_dir);
// The npm program that sits beside a node program ("npm.cmd" on Windows, "npm" elsewhere).
std::filesystem::path npm_beside(const std::filesystem::path& node_program);

inline constexpr std::string_view kHostPackage = "@norvale-ai/vek";

}  // namespace veknative::runtime
