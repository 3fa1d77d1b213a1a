// The scripted provider endpoints and catalogue service (tests/fakes/model_endpoints.py) on a
// loopback port, with the log of every request it received.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.hpp"
#include "test_paths.hpp"

namespace vektest {

class ModelEndpoints {
 public:
  explicit ModelEndpoints(const std::string& catalog_text = "{}") {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vek-models-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    std::ofstream(dir_ / "catalog.json") << catalog_text;
    namespace vb = veknative::base;
    vb::ProcessSpec spec;
    spec.program = system_python();
    spec.args = {test_source_dir() + "/fakes/model_endpoints.py", (dir_ / "log.jsonl").string(),
                 (dir_ / "catalog.json").string()};
    spec.out = vb::Stdio::Pipe;
    spec.err = vb::Stdio::Inherit;
    auto p = vb::Process::spawn(spec);
    if (!p) throw std::runtime_error("model endpoints did not start");
    process_ = std::move(*p);
    const int fd = process_.take_stdout();
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    ::close(fd);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("model endpoints gave no port");
  }
  ~ModelEndpoints() {
    process_.kill_tree();
    process_.wait();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ / "log.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

 private:
  std::filesystem::path dir_;
  veknative::base::Process process_;
  int port_ = 0;
};

}  // namespace vektest
