// The fake Host as a program of its own: prints its tokened URL line like the real Host and serves
// until it is terminated (SIGTERM/SIGINT) or its standard input closes when --exit-on-stdin-eof.
//
//   fake_host [web] [--port N] [--token T] [--script FILE] [--record FILE] [--request-log FILE]
//             [--exit-on-stdin-eof] [--profile NAME --patch OVERLAY]
//             [other flags ignored]
//
// Like the real Host, the bridge plugins' routes (/api/cloud-artifact/…) exist only when it is
// started with an overlay that inserts them: started as `web` alone it has none (404); with
// `--profile … --patch OVERLAY` it has the cloud artifact route when the overlay lists a
// `cloud-artifact` module that exists, and that route answers only with VEK_CLOUD_ARTIFACT_CONFIG
// in its environment. Started with neither (as most tests do) it answers the route as a Host with
// the plugin would.
//
// With --record, the requests and mux frames it received are written to FILE as one JSON object
// ({"requests": [{"method", "target", "body"}], "frames": [{"connection", "frame"}]}) when it stops.
// With --request-log, every request is also appended to FILE as one JSON line
// {"method", "target", "body"} as it arrives, so that a test can follow what was sent.
//
// The script (a file, or the environment variable VEK_FAKE_HOST_SCRIPT holding a path or inline
// JSON) is the format of FakeHost::load_script, plus an optional "token".
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "fakes/fake_host.hpp"

namespace {

// The module file the overlay's `cloud-artifact` entry names, when the overlay lists one.
std::optional<std::string> overlay_module(const std::string& overlay, const std::string& id) {
  std::ifstream in(overlay);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  const std::string key = "{ id: " + id + ", name: \"";
  auto at = text.find(key);
  if (at == std::string::npos) return std::nullopt;
  std::string name;
  for (std::size_t i = at + key.size(); i < text.size(); ++i) {
    if (text[i] == '"') return name;
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    name.push_back(text[i]);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  veknative::fakes::FakeHost::Options options;
  std::string script_text;
  bool exit_on_eof = false;
  std::string record_file;
  std::string request_log;
  bool plain_web = false;
  std::optional<std::string> profile;
  std::string patch;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> std::string {
      std::string prefix = std::string(name) + "=";
      if (a.rfind(prefix, 0) == 0) return a.substr(prefix.size());
      if (i + 1 < argc) return argv[++i];
      std::fprintf(stderr, "fake_host: %s needs a value\n", name);
      std::exit(2);
    };
    if (a == "--port" || a.rfind("--port=", 0) == 0) {
      options.port = static_cast<std::uint16_t>(std::stoi(value("--port")));
    } else if (a == "--token" || a.rfind("--token=", 0) == 0) {
      options.token = value("--token");
    } else if (a == "--script" || a.rfind("--script=", 0) == 0) {
      std::ifstream in(value("--script"));
      std::stringstream ss;
      ss << in.rdbuf();
      script_text = ss.str();
    } else if (a == "--record" || a.rfind("--record=", 0) == 0) {
      record_file = value("--record");
    } else if (a == "--request-log" || a.rfind("--request-log=", 0) == 0) {
      request_log = value("--request-log");
    } else if (a == "--exit-on-stdin-eof") {
      exit_on_eof = true;
    } else if (a == "--profile" || a.rfind("--profile=", 0) == 0) {
      profile = value("--profile");
    } else if (a == "--patch" || a.rfind("--patch=", 0) == 0) {
      patch = value("--patch");
    } else if (a == "web") {
      plain_web = true;
    }
    // Everything else ("web", "--no-open", "--trusted-host", ...) is accepted and ignored.
  }
  if (script_text.empty()) {
    if (const char* env = std::getenv("VEK_FAKE_HOST_SCRIPT"); env && *env) {
      std::string s = env;
      if (!s.empty() && s.front() == '{') {
        script_text = s;
      } else {
        std::ifstream in(s);
        std::stringstream ss;
        ss << in.rdbuf();
        script_text = ss.str();
      }
    }
  }
  nlohmann::json script;
  if (!script_text.empty()) {
    script = nlohmann::json::parse(script_text, nullptr, false);
    if (script.is_discarded() || !script.is_object()) {
      std::fprintf(stderr, "fake_host: the script is not a JSON object\n");
      return 2;
    }
    if (script.contains("token") && script["token"].is_string() && options.token == "fake-launch-token")
      options.token = script["token"].get<std::string>();
  }

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  veknative::fakes::FakeHost host(options);
  if (!script.is_null()) {
    if (auto e = host.load_script(script)) {
      std::fprintf(stderr, "fake_host: %s\n", e->c_str());
      return 2;
    }
  }
  if (profile || plain_web) {
    auto module = profile && !patch.empty() ? overlay_module(patch, "cloud-artifact") : std::nullopt;
    std::error_code ec;
    const bool loaded = module && std::filesystem::is_regular_file(*module, ec);
    const char* config = std::getenv("VEK_CLOUD_ARTIFACT_CONFIG");
    const std::string config_path = config ? config : "";
    host.on_http("/api/cloud-artifact/test", [loaded, config_path](const veknative::fakes::RecordedRequest&) {
      using veknative::fakes::HttpReply;
      if (!loaded) return HttpReply{404, {}, "not found"};
      if (config_path.empty())
        return HttpReply{500, {{"Content-Type", "application/json"}},
                         nlohmann::json{{"error", {{"code", "cloud/no-config"}, {"message", "VEK_CLOUD_ARTIFACT_CONFIG is not set"}}}}.dump()};
      return HttpReply{200, {{"Content-Type", "application/json"}},
                       nlohmann::json{{"ok", true}, {"detail", "configuration " + config_path}}.dump()};
    });
  }
  std::shared_ptr<std::ofstream> log;
  if (!request_log.empty()) {
    log = std::make_shared<std::ofstream>(request_log, std::ios::app);
    if (!*log) {
      std::fprintf(stderr, "fake_host: cannot write %s\n", request_log.c_str());
      return 2;
    }
    host.on_request([log](const veknative::fakes::RecordedRequest& r) {
      *log << nlohmann::json{{"method", r.method}, {"target", r.target}, {"body", r.body}}.dump() << '\n';
      log->flush();
    });
  }
  std::printf("vek web: serving\n%s\n", host.url().c_str());
  std::fflush(stdout);

  if (exit_on_eof) {
    std::thread([] {
      std::string line;
      while (std::getline(std::cin, line)) {
      }
      kill(getpid(), SIGTERM);
    }).detach();
  }
  int sig = 0;
  sigwait(&set, &sig);
  if (!record_file.empty()) {
    nlohmann::json record = {{"requests", nlohmann::json::array()}, {"frames", nlohmann::json::array()}};
    for (const auto& r : host.requests())
      record["requests"].push_back({{"method", r.method}, {"target", r.target}, {"body", r.body}});
    for (const auto& f : host.mux_frames()) record["frames"].push_back({{"connection", f.connection}, {"frame", f.frame}});
    // Written aside and renamed, so a reader never sees half a record.
    const std::string part = record_file + ".part";
    {
      std::ofstream out(part, std::ios::trunc);
      out << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      if (!out) {
        std::fprintf(stderr, "fake_host: cannot write the record %s\n", record_file.c_str());
        return 1;
      }
    }
    if (std::rename(part.c_str(), record_file.c_str()) != 0) {
      std::fprintf(stderr, "fake_host: cannot write the record %s\n", record_file.c_str());
      return 1;
    }
  }
  return 0;
}
