// The update helper: a small script that waits until the program has exited, runs the downloaded
// installer and starts the program again; plus the file-manager reveal and the search for other
// copies of the program on PATH.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "self_update/settings.hpp"

namespace veknative::self_update {

enum class InstallerRoute { PackageManager = 0, DirectInstaller = 1, SystemOpener = 2 };
std::string_view route_name(InstallerRoute route);

// How the helper runs an installer on a platform, and the command it uses.
struct InstallerCommand {
  InstallerRoute route = InstallerRoute::SystemOpener;
  std::vector<std::string> argv;  // program first
};
InstallerCommand installer_command(const std::filesystem::path& installer, UpdatePlatform platform);

// The Windows batch helper (CRLF lines). Paths reach the installer unchanged: "%" is doubled and
// delayed expansion is off on the lines that carry them.
std::string windows_helper_script(std::uint32_t wait_pid, const InstallerCommand& command,
                                  const std::optional<std::filesystem::path>& restart);
// The POSIX sh helper; every path single-quoted. With `own_folder` the helper removes that folder
// (where it lies) however it ends.
std::string posix_helper_script(std::uint32_t wait_pid, const InstallerCommand& command,
                                const std::optional<std::filesystem::path>& restart,
                                const std::optional<std::filesystem::path>& own_folder = std::nullopt);
// A text as one single-quoted sh word.
std::string sh_quote(std::string_view text);

struct HelperLaunch {
  InstallerRoute route = InstallerRoute::SystemOpener;
  std::filesystem::path script;
};

// Writes the helper into a fresh private folder (0700) under the temporary folder and starts it
// detached (its own session, streams on /dev/null); the program must quit afterwards. Only an
// installer that matched its release's digest (`remember_verified_installer`) is handed over, and
// it is checked against that digest once more first. The folder goes when the helper ends (or at
// once when it cannot start).
Result<HelperLaunch, std::string> launch_update_helper(const std::filesystem::path& installer, std::uint32_t wait_pid,
                                                       const std::optional<std::filesystem::path>& executable);

// Opens the installer's folder in the file manager.
Status reveal_in_file_manager(const std::filesystem::path& path);

// Starts a program with null streams in a session of its own; it is reaped when it ends.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

// The running executable, when the system can tell it.
std::optional<std::filesystem::path> current_executable();

// Copies of the program found on PATH ahead of the running one, in search order.
std::vector<std::filesystem::path> locate_client_executable();
std::vector<std::filesystem::path> locate_client_executable(const std::optional<std::filesystem::path>& running,
                                                            const std::optional<std::string>& path_variable);

}  // namespace veknative::self_update
