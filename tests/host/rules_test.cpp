// Pure rules of the launcher: versions, failure phrases, bind hints, URL lines, LAN choice.
#include <gtest/gtest.h>

#include "host/bind_hint.hpp"
#include "host/failure.hpp"
#include "host/host_info.hpp"
#include "host/lan_address.hpp"
#include "host/launch.hpp"
#include "host/process.hpp"
#include "host/tools.hpp"
#include "host/version.hpp"

using namespace veknative::host;

TEST(Version, ParsesAndRejects) {
  struct Case {
    const char* text;
    const char* want;  // version_text, or nullptr when no version
  } cases[] = {
      {" v0.2.5 ", "0.2.5"},          {"V0.2.5", nullptr},       {"vv0.2.5", nullptr},
      {"0.2", nullptr},               {"0.2.5.1", nullptr},      {"0..5", nullptr},
      {"0.2.x", nullptr},             {"v", nullptr},            {"", nullptr},
      {"0.2.5+build-7", "0.2.5"},     {"0.2.5-rc.1+exp", "0.2.5-rc.1"},
      {"0.2.5-", "0.2.5"},            {"1.0.0-rc-1", "1.0.0-rc-1"},
      {"v01.002.3-rc.1+x", "1.2.3-rc.1"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"18446744073709551616.0.0", nullptr},
  };
  for (const auto& c : cases) {
    auto v = parse_version(c.text);
    if (!c.want) {
      EXPECT_FALSE(v.has_value()) << c.text;
    } else {
      ASSERT_TRUE(v.has_value()) << c.text;
      EXPECT_EQ(version_text(*v), c.want) << c.text;
    }
  }
}

TEST(Version, PrecedenceChainAndCompat) {
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                         "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"};
  for (size_t i = 0; i + 1 < std::size(chain); ++i)
    EXPECT_TRUE(version_precedence(*parse_version(chain[i]), *parse_version(chain[i + 1])) < 0)
        << chain[i];
  EXPECT_TRUE(version_precedence(*parse_version("1.0.0-rc.01"), *parse_version("1.0.0-rc.1")) == 0);
  EXPECT_TRUE(version_precedence(*parse_version("1.0.0-rc..1"), *parse_version("1.0.0-rc.a.1")) < 0);

  EXPECT_EQ(host_version_compat(std::nullopt), HostCompat::Unknown);
  EXPECT_EQ(host_version_compat("next"), HostCompat::Unknown);
  EXPECT_EQ(host_version_compat("0.1.9"), HostCompat::TooOld);
  EXPECT_EQ(host_version_compat("0.2.0-rc.1"), HostCompat::TooOld);
  EXPECT_EQ(host_version_compat("0.2.99"), HostCompat::Supported);
  EXPECT_EQ(host_version_compat("0.3.0-beta"), HostCompat::Supported);
  EXPECT_EQ(host_version_compat("0.3.0"), HostCompat::TooNew);
  EXPECT_EQ(supported_host_range(), ">=0.2.0 <0.3.0");

  EXPECT_FALSE(node_version_too_old("v24.9.0"));
  EXPECT_TRUE(node_version_too_old("24.8.9"));
  EXPECT_TRUE(node_version_too_old("24.9.0-nightly"));
  EXPECT_FALSE(node_version_too_old("26.0.0-pre"));
  EXPECT_FALSE(node_version_too_old("garbage"));
}

TEST(LaunchFailure, PhraseTableFirstRowWins) {
  using K = LaunchFailureKind;
  struct Case {
    const char* text;
    K kind;
  } cases[] = {
      {"Error: listen EADDRINUSE :::3080", K::PortBusy},
      {"ENOENT: no such file or directory, open 'x.txt'", K::Unknown},
      {"/usr/bin/env: 'node': No such file or directory", K::InterpreterNotResolved},
      {"npm ERR! code ETARGET\nnpm ERR! registry says no", K::PackageUnavailable},
      {"npm ERR! 404 Not Found - GET https://registry/@norvale-ai%2fvek", K::MissingRuntime},
      {"getaddrinfo EAI_AGAIN registry.npmjs.org", K::RegistryUnreachable},
      {"EACCES and ECONNREFUSED", K::PermissionDenied},
      {"npm WARN EBADENGINE", K::NodeTooOld},
      {"ERR_PNPM_NO_SCRIPT Missing script: vek", K::CheckoutUnusable},
      {"", K::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_launch_output(c.text), c.kind) << c.text;
  std::ostringstream os;
  os << LaunchFailure{"boom", K::PortBusy};
  EXPECT_EQ(os.str(), "LaunchFailure { kind: PortBusy, detail: \"boom\" }");
}

TEST(BindHint, NamesTheHolderOrTheAddress) {
  std::vector<ProcessEntry> snap = {
      {"python3 -m http.server --port 30801", 100, 50, 100},
      {"node npx @norvale-ai/vek web --no-open --port 3080", 200, 1, 200},
  };
  // Only a non-Host process holds the needle: the generic sentence.
  EXPECT_EQ(describe_bind_failure_in(3080, "EADDRINUSE", {snap[0]}),
            "\nport 3080 is already in use by pid 100 (python3 -m http.server --port 30801); stop "
            "that process or start the Host on another port.");
  // A Host command line whose parent is 1: the leftover sentence.
  EXPECT_EQ(describe_bind_failure_in(3080, "address already in use", snap).rfind(
                "\nport 3080 is held by a leftover vek web Host (pid 200: ", 0),
            0u);
  EXPECT_EQ(describe_bind_failure_in(0, "EADDRINUSE", snap), "");
  EXPECT_EQ(describe_bind_failure_in(0, "listen EADDRNOTAVAIL: address not available 10.1.2.3:80\n",
                                     {})
                .rfind("\n`10.1.2.3:80` is not an address of any local interface", 0),
            0u);
  EXPECT_EQ(describe_bind_failure_in(0, "address not available", {})
                .rfind("\nthe requested bind address is not an address", 0),
            0u);
  EXPECT_EQ(describe_bind_failure_in(3080, "something else", snap), "");
  std::string long_line(500, 'x');
  auto shown = shorten_for_display(long_line);
  std::string expected(179, 'x');
  expected += "\u2026";
  EXPECT_EQ(shown, expected);
}

TEST(UrlLine, CandidateRules) {
  EXPECT_EQ(url_candidate("ready at http://127.0.0.1:1/?token=a more words"),
            "http://127.0.0.1:1/?token=a");
  EXPECT_EQ(url_candidate("https://a/?token=x then http://b/?token=y"), "http://b/?token=y");
  EXPECT_FALSE(url_candidate("listening on http://127.0.0.1:1/").has_value());
  EXPECT_FALSE(url_candidate("token=abc but no url").has_value());
}

TEST(StaleHosts, ProgramNamesAndHostCommandLines) {
  EXPECT_EQ(program_name_of("\"C:\\Program Files\\PowerShell\\pwsh.EXE\" -NoLogo"), "pwsh");
  EXPECT_EQ(program_name_of("/bin/bash -c x"), "bash");
  EXPECT_TRUE(looks_like_host_command("npx @norvale-ai/vek@latest web --no-open --port 0"));
  EXPECT_FALSE(looks_like_host_command("npx @norvale-ai/vek@latest web"));
  auto snap = std::vector<ProcessEntry>{{"a", 1, 0, 1}, {"b", 2, 1, 2}, {"c", 3, 2, 3},
                                        {"d", 4, 1, 4}};
  EXPECT_EQ(process_tree_pids(snap, 1), (std::vector<std::uint32_t>{1, 4, 2, 3}));
  EXPECT_EQ(process_tree_pids(snap, 999), (std::vector<std::uint32_t>{999}));
}

TEST(LanAddress, CandidatesScoresAndChoice) {
  EXPECT_FALSE(is_lan_candidate("docker0", "192.168.5.1"));
  EXPECT_FALSE(is_lan_candidate("vEthernet (WSL)", "172.20.0.1"));
  EXPECT_FALSE(is_lan_candidate("eth0", "100.100.1.1"));
  EXPECT_FALSE(is_lan_candidate("eth0", "169.254.3.3"));
  EXPECT_FALSE(is_lan_candidate("lo", "127.0.0.1"));
  EXPECT_TRUE(is_lan_candidate("Ethernet", "192.168.1.20"));
  EXPECT_EQ(lan_interface_score("Ethernet 2", "10.0.0.5"), 15);
  EXPECT_EQ(lan_interface_score("Wi-Fi", "192.168.0.7"), 16);

  std::vector<LanCandidate> listed = {{"Ethernet 2", "10.0.0.5"}, {"Wi-Fi", "192.168.0.7"}};
  EXPECT_EQ(choose_lan_candidate(listed, std::nullopt)->name, "Wi-Fi");
  EXPECT_EQ(choose_lan_candidate(listed, "10.0.0.5")->name, "Ethernet 2");
  std::vector<LanCandidate> ties = {{"eth0", "192.168.1.2"}, {"eth1", "192.168.1.3"}};
  EXPECT_EQ(choose_lan_candidate(ties, std::nullopt)->name, "eth1");
  EXPECT_FALSE(choose_lan_candidate({{"lo", "127.0.0.1"}}, std::nullopt).has_value());
}

TEST(HostInfo, DistTagFreshness) {
  auto v = parse_version("0.2.5");
  std::map<std::string, std::string> tags = {{"latest", "0.2.9"}, {"next", "0.3.0-rc.1"}};
  EXPECT_EQ(dist_tag_freshness(v, tags).first, "newer");
  EXPECT_EQ(dist_tag_freshness(parse_version("0.2.9"), tags).first, "up-to-date");
  EXPECT_EQ(dist_tag_freshness(v, {{"latest", "0.3.0-beta.2"}}).second,
            "latest is a pre-release (0.3.0-beta.2); ignored");
  EXPECT_EQ(dist_tag_freshness(v, {{"latest", "next"}}).second,
            "latest dist-tag \"next\" is not a version");
  EXPECT_EQ(dist_tag_freshness(std::nullopt, tags).second, "Host version unknown");
  EXPECT_EQ(dist_tag_freshness(v, {}).second, "no latest dist-tag");
}

TEST(SearchPath, RegistryPathValueAndMerge) {
  ::setenv("VEK_TEST_REG_ROOT", "C:\\Users\\ada", 1);
  ::unsetenv("VEK_TEST_REG_UNSET");
  struct Case {
    const char* name;
    std::string output;
    std::vector<std::string> want;
  } cases[] = {
      {"expanded, quoted and empty pieces",
       "\r\nHKEY_CURRENT_USER\\Environment\r\n    Path    REG_EXPAND_SZ    "
       "%VEK_TEST_REG_ROOT%\\bin; \"C:\\Tools\" ;;%VEK_TEST_REG_UNSET%\\x;50%\r\n\r\n",
       {"C:\\Users\\ada\\bin", "C:\\Tools", "%VEK_TEST_REG_UNSET%\\x", "50%"}},
      {"capital PATH is not the value", "    PATH    REG_SZ    C:\\no\n", {}},
      {"first fitting line; a repeat with a trailing separator dropped",
       "Path REG_SZ C:/a;C:/a/\nPath REG_SZ C:/b\n", {"C:/a"}},
      {"a line without REG_ type is skipped", "Path value\nPath\tREG_SZ\tC:\\c\n", {"C:\\c"}},
      {"invalid bytes are replaced", "Path REG_SZ C:\\\xff\n", {"C:\\\xEF\xBF\xBD"}},
      {"nothing fits", "ERROR: The system was unable to find the specified registry key or value.\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(registry_path_dirs(c.output), c.want);
  }

  // A folder in PATH and the registry stays once at its PATH position; repeats within PATH stay.
  std::vector<std::filesystem::path> dirs = {"/usr/bin", "/opt/x/", "/usr/bin"};
  append_registry_dirs(dirs, {"/opt/x", "/srv/tools", "/usr/bin/"});
  EXPECT_EQ(dirs, (std::vector<std::filesystem::path>{"/usr/bin", "/opt/x/", "/usr/bin", "/srv/tools"}));
}
