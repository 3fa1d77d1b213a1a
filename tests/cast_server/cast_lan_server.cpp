// A cast server with its LAN listener, for the test that runs it inside a network namespace:
// prints {"lanBase", "lanPort", "port", "token"} on one line, then serves until its input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "cast/store_file.hpp"
#include "cast_server/control_server.hpp"

int main(int argc, char** argv) {
  namespace cs = veknative::cast_server;
  if (argc < 2) return 2;
  cs::ControlServerOptions options;
  options.cast_folder = argv[1];
  (void)veknative::cast::make_cast_folders(options.cast_folder);
  options.token = cs::new_control_token();
  auto server = cs::spawn_control_listener(options);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().full_text().c_str());
    return 1;
  }
  nlohmann::json line{{"port", (*server)->port()}, {"token", (*server)->token()},
                      {"lanPort", (*server)->lan_port() ? nlohmann::json(*(*server)->lan_port()) : nlohmann::json(nullptr)},
                      {"lanBase", (*server)->lan_base() ? nlohmann::json(*(*server)->lan_base()) : nlohmann::json(nullptr)}};
  std::cout << line.dump() << std::endl;
  std::string rest;
  while (std::getline(std::cin, rest)) {
  }
  return 0;
}
