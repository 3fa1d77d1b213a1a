// A scripted fake server run as a child process that prints its loopback port on the first line
// of its standard output; ended with its process group when the test is done.
#pragma once

#include <unistd.h>

#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <vector>

#include "base/process.hpp"

namespace vektest {

class FakeServerProcess {
 public:
  FakeServerProcess(std::string program, std::vector<std::string> args) {
    namespace vb = veknative::base;
    vb::ProcessSpec spec;
    spec.program = std::move(program);
    spec.args = std::move(args);
    spec.out = vb::Stdio::Pipe;
    spec.err = vb::Stdio::Inherit;
    auto p = vb::Process::spawn(spec);
    if (!p) throw std::runtime_error("fake server did not start: " + spec.program.string());
    process_ = std::move(*p);
    const int fd = process_.take_stdout();
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    ::close(fd);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("fake server gave no port: " + spec.program.string());
  }
  ~FakeServerProcess() {
    process_.kill_tree();
    process_.wait();
  }
  FakeServerProcess(const FakeServerProcess&) = delete;
  FakeServerProcess& operator=(const FakeServerProcess&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  veknative::base::Process process_;
  int port_ = 0;
};

}  // namespace vektest
