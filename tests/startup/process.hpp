// Runs the real program as a child process with a controlled environment.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vektest {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// Runs the veknative binary with `args`. The child's environment is PATH and HOME of this
// process plus `env` (a value of std::nullopt removes the variable) — nothing else leaks in.
ProcessResult run_veknative(const std::vector<std::string>& args,
                            const std::map<std::string, std::optional<std::string>>& env = {});

// Like run_veknative, with standard output and error on one pseudo-terminal (`out` holds both).
ProcessResult run_veknative_tty(const std::vector<std::string>& args,
                                const std::map<std::string, std::optional<std::string>>& env = {});

// Runs any program with exactly the given environment.
ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env);

// A new empty folder "<prefix><name>-<pid>" under the temporary folder.
std::filesystem::path fresh_dir(const std::string& prefix, const std::string& name);

// The whole file, or the empty text when it cannot be read.
std::string slurp(const std::filesystem::path& path);

}  // namespace vektest
