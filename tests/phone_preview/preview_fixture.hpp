// A fresh exchange folder per test, and small writers of the files the Host's bridge plugin puts
// there.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "phone_preview/exchange.hpp"
#include "temp_folder.hpp"

namespace vektest {

class ExchangeFolder {
 public:
  ExchangeFolder() : dir_(root_ / "pc-preview") {}

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }

  // Writes a file of the folder (parents made) and sets its modification time `age` before now.
  void put(const std::string& name, const std::string& text, std::chrono::milliseconds age = std::chrono::milliseconds(0)) const {
    const auto p = path(name);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    age_file(name, age);
  }
  void age_file(const std::string& name, std::chrono::milliseconds age) const {
    const auto when = std::filesystem::file_time_type::clock::now() - age;
    std::filesystem::last_write_time(path(name), when);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

 private:
  TempFolder root_{"vek-preview-"};
  std::filesystem::path dir_;
};

}  // namespace vektest
