// A virtual X server of one test's own, on a display number it picks itself (-displayfd), ended
// with the test. Xvfb is a package scripts/setup installs: a machine without it fails the test.
#pragma once

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/process.hpp"

namespace platformtest {

class PrivateXServer {
 public:
  // Starts the server with one screen of this geometry ("640x480x24"); the display name, or a
  // test failure and "".
  std::string start(const std::string& geometry) {
    veknative::base::ProcessSpec spec;
    spec.program = "Xvfb";
    spec.args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", geometry};
    auto started = veknative::base::Process::spawn(spec);
    if (!started.ok()) {
      ADD_FAILURE() << "Xvfb is not installed: scripts/setup installs it";
      return {};
    }
    server_ = std::move(started.value());
    const int fd = server_.take_stdout();
    std::string number;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') number += c;
    ::close(fd);
    if (number.empty()) {
      ADD_FAILURE() << "Xvfb named no display";
      return {};
    }
    return ":" + number;
  }
  void stop() {
    if (server_.valid()) {
      server_.kill_tree();
      server_.wait();
    }
  }
  ~PrivateXServer() { stop(); }

 private:
  veknative::base::Process server_;
};

}  // namespace platformtest
