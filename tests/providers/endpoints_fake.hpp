// The scripted provider endpoints and catalogue service (tests/fakes/model_endpoints.py) on a
// loopback port, with the log of every request it received.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_server.hpp"
#include "temp_folder.hpp"
#include "test_paths.hpp"

namespace vektest {

class ModelEndpoints {
 public:
  explicit ModelEndpoints(const std::string& catalog_text = "{}")
      : server_((write_catalog(dir_, catalog_text), system_python()),
                {test_source_dir() + "/fakes/model_endpoints.py", (dir_ / "log.jsonl").string(),
                 (dir_ / "catalog.json").string()}) {}
  std::string url(const std::string& path) const { return server_.url(path); }
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ / "log.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

 private:
  static void write_catalog(const std::filesystem::path& dir, const std::string& text) {
    std::ofstream(dir / "catalog.json") << text;
  }
  TempFolder dir_{"vek-models-"};
  FakeServerProcess server_;
};

}  // namespace vektest
