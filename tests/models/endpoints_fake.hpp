// The scripted provider endpoints and catalogue service (tests/fakes/model_endpoints.py) on a
// loopback port, with the log of every request it received.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_server.hpp"
#include "test_paths.hpp"

namespace vektest {

class ModelEndpoints {
 public:
  explicit ModelEndpoints(const std::string& catalog_text = "{}")
      : dir_(make_dir()),
        server_((write_catalog(dir_, catalog_text), system_python()),
                {test_source_dir() + "/fakes/model_endpoints.py", (dir_ / "log.jsonl").string(),
                 (dir_ / "catalog.json").string()}) {}
  ~ModelEndpoints() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string url(const std::string& path) const { return server_.url(path); }
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ / "log.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

 private:
  static std::filesystem::path make_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vek-models-XXXXXX").string();
    return mkdtemp(tmpl.data());
  }
  static void write_catalog(const std::filesystem::path& dir, const std::string& text) {
    std::ofstream(dir / "catalog.json") << text;
  }
  std::filesystem::path dir_;
  FakeServerProcess server_;
};

}  // namespace vektest
