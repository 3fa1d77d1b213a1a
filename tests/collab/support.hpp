// Shared pieces of the collaboration tests: a configuration root of their own, the sqlite3 command
// line, the independent Python checker, and byte searches of the files a test left behind.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "collab/owner/service.hpp"
#include "test_paths.hpp"

namespace collabtest {

namespace fs = std::filesystem;

// A fresh configuration root under the temporary folder, set as VEK_CONFIG_ROOT while it lives.
// Kept when VEK_KEEP_TEST_ROOT is set, so its files can be searched afterwards.
class ConfigRoot {
 public:
  ConfigRoot() {
    std::string tmpl = (fs::temp_directory_path() / "vek-collab-XXXXXX").string();
    base_ = ::mkdtemp(tmpl.data());
    ::setenv("VEK_CONFIG_ROOT", base_.c_str(), 1);
    root_ = base_ / "veknative";
    fs::create_directories(root_);
  }
  ~ConfigRoot() {
    ::unsetenv("VEK_CONFIG_ROOT");
    if (!::getenv("VEK_KEEP_TEST_ROOT")) {
      std::error_code ec;
      fs::remove_all(base_, ec);
    }
  }
  ConfigRoot(const ConfigRoot&) = delete;
  ConfigRoot& operator=(const ConfigRoot&) = delete;
  const fs::path& path() const { return root_; }
  fs::path operator/(const std::string& name) const { return root_ / name; }

 private:
  fs::path base_, root_;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void spit(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs a program and gives its standard output (the exit status in `status`).
inline std::string run(const std::string& program, const std::vector<std::string>& args, int* status = nullptr) {
  veknative::base::ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  auto out = veknative::base::run_process(spec, std::chrono::seconds(60));
  if (!out) return "<cannot run " + program + ">";
  if (status) *status = veknative::base::exit_code_of(out->status);
  std::string text = out->out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

inline std::string sqlite3(const fs::path& db, const std::string& sql) { return run("sqlite3", {db.string(), sql}); }

inline std::string checker(const std::vector<std::string>& args, int* status = nullptr) {
  std::vector<std::string> all{(fs::path(vektest::test_source_dir()) / "collab" / "check_collab.py").string()};
  all.insert(all.end(), args.begin(), args.end());
  return run(vektest::system_python(), all, status);
}

// Whether any file under the folder holds the bytes.
inline bool any_file_holds(const fs::path& dir, const std::string& needle) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    if (slurp(e.path()).find(needle) != std::string::npos) return true;
  }
  return false;
}

// A guest server stand-in that reports a fixed port and listens nowhere: for the tests whose rooms
// need a link but no guest socket.
class FixedPortListener final : public veknative::collab::GuestListener {
 public:
  explicit FixedPortListener(std::uint16_t port) : port_(port) {}
  std::uint16_t port() const override { return port_; }

 private:
  std::uint16_t port_;
};

}  // namespace collabtest
