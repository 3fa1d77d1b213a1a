#include "self_update/release_server.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include "test_paths.hpp"
#include "text_lines.hpp"

namespace vektest {

namespace fs = std::filesystem;
namespace vb = veknative::base;

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

namespace {

void run_or_throw(const std::string& program, std::vector<std::string> args) {
  vb::ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  auto r = vb::run_process(spec, std::chrono::seconds(60));
  if (!r || vb::exit_code_of(r->status) != 0)
    throw std::runtime_error(program + " failed: " + (r ? r->err : std::string("not started")));
}

// A CA and a server certificate for 127.0.0.1 and localhost, valid for a day.
void make_certificates(const fs::path& dir) {
  const std::string d = dir.string();
  run_or_throw("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "1", "-subj", "/CN=vek test CA"});
  run_or_throw("openssl", {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                           d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"});
  write_file(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  run_or_throw("openssl", {"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
                           "-CAcreateserial", "-out", d + "/server.pem", "-days", "1", "-extfile", d + "/ext.cnf"});
}

}  // namespace

ReleaseServer::ReleaseServer(bool tls) : tls_(tls) {
  vb::ProcessSpec spec;
  spec.program = "/usr/bin/python3";
  spec.args = {vektest::test_source_dir() + "/fakes/release_server.py", root_.string()};
  if (tls) {
    make_certificates(root_);
    spec.args.push_back((root_ / "server.pem").string());
    spec.args.push_back((root_ / "server.key").string());
  }
  spec.in = vb::Stdio::Pipe;
  spec.out = vb::Stdio::Pipe;
  spec.err = vb::Stdio::Inherit;
  auto p = vb::Process::spawn(spec);
  if (!p) throw std::runtime_error("release server did not start");
  process_ = std::move(*p);
  int fd = process_.take_stdout();
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  ::close(fd);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("release server gave no port");
}

ReleaseServer::~ReleaseServer() {
  process_.close_stdin();
  if (!process_.wait_for(std::chrono::seconds(5))) {
    process_.kill_tree();
    process_.wait();
  }
}

std::string ReleaseServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void ReleaseServer::put(const std::string& relative, std::string_view bytes) const { write_file(root_ / relative, bytes); }


std::vector<std::string> ReleaseServer::requests() const { return vektest::file_lines(root_ / "requests.log"); }
std::vector<std::string> ReleaseServer::events() const { return vektest::file_lines(root_ / "events.log"); }

}  // namespace vektest
