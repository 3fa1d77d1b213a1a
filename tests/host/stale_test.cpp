// Stale Host reclaim on real processes this test starts (and only those).
#include <gtest/gtest.h>

#include <set>

#include "base/process.hpp"
#include "host/checkout.hpp"
#include "host/process.hpp"
#include "host/test_support.hpp"

using namespace veknative::host;
using namespace vektest;

namespace {

// A Host-looking command line: "sh -c 'sleep 300; :' npx vek web --no-open --port 0 <checkout>".
std::string host_like(const std::string& checkout) {
  return "sh -c \"sleep 300; :\" npx vek web --no-open --port 0 " + checkout;
}

}  // namespace

TEST(StaleHosts, OrphanIsEndedAndShellStartedHostSurvives) {
  TempDir dir("vek-stale");
  const std::string checkout = (dir.path / "repo").string();

  // Orphan: an intermediate shell starts the Host-looking process in the background and exits.
  veknative::base::ProcessSpec orphan_spec;
  orphan_spec.program = "/bin/sh";
  orphan_spec.args = {"-c", host_like(checkout) + " >/dev/null 2>&1 & echo $!"};
  auto out = veknative::base::run_capture(orphan_spec);
  ASSERT_TRUE(out.has_value());
  pid_t orphan = std::stoi(out->out);

  // Survivor: started by a live bash that waits for it.
  veknative::base::ProcessSpec survivor_spec;
  survivor_spec.program = "/bin/bash";
  survivor_spec.args = {"-c", host_like(checkout) + "; :"};
  survivor_spec.out = veknative::base::Stdio::Null;
  survivor_spec.err = veknative::base::Stdio::Null;
  auto bash = veknative::base::Process::spawn(survivor_spec);
  ASSERT_TRUE(bash.ok());

  // Only processes of this test are considered: the two trees started above.
  std::set<std::uint32_t> ours;
  ASSERT_TRUE(wait_until([&] {
    auto snap = process_snapshot();
    ours.clear();
    for (auto root : {static_cast<std::uint32_t>(orphan), static_cast<std::uint32_t>(bash->pid())})
      for (auto p : process_tree_pids(snap, root)) ours.insert(p);
    // bash, its Host-looking child and that child's sleep; the orphan and its sleep.
    return ours.size() >= 5;
  }));
  std::uint32_t orphan_sleep = 0;
  for (auto p : process_tree_pids(process_snapshot(), orphan))
    if (p != static_cast<std::uint32_t>(orphan)) orphan_sleep = p;

  auto n = stop_stale_hosts_where(checkout,
                                  [&](const ProcessEntry& e) { return ours.count(e.pid) > 0; });
  EXPECT_EQ(n, 1u);
  EXPECT_TRUE(wait_until([&] { return process_gone(orphan); }));
  if (orphan_sleep) {
    EXPECT_TRUE(wait_until([&] { return process_gone(orphan_sleep); }));
  }
  EXPECT_FALSE(process_gone(bash->pid()));
  for (auto p : process_tree_pids(process_snapshot(), static_cast<std::uint32_t>(bash->pid())))
    EXPECT_FALSE(process_gone(static_cast<pid_t>(p)));

  kill_process_tree(static_cast<std::uint32_t>(bash->pid()));
  bash->wait();
  EXPECT_TRUE(process_gone(bash->pid()));
}

TEST(StaleHosts, NoCheckoutReclaimsNothing) {
  TempDir dir("vek-stale");
  EnvGuard env;
  env.set("VEK_NATIVE_REPO", (dir.path / "not-a-checkout").string())
      .set("VEKNATIVE_REPO", std::nullopt)
      .set("HOME", dir.path.string());
  ASSERT_FALSE(find_checkout().has_value());
  EXPECT_EQ(reclaim_stale_hosts(), 0u);
  kill_process_tree(0);  // a pid of 0 does nothing
}

TEST(Checkout, SearchOrder) {
  TempDir dir("vek-checkout");
  auto make = [](const fs::path& c) {
    write_file(c / "pnpm-workspace.yaml", "");
    write_file(c / "apps" / "cli" / "package.json", "{}");
  };
  auto legacy = dir.path / "legacy";
  make(legacy);
  auto half = dir.path / "half";
  write_file(half / "pnpm-workspace.yaml", "");
  EnvGuard env;
  env.set("HOME", (dir.path / "home").string()).set("VEKNATIVE_REPO", legacy.string());
  env.set("VEK_NATIVE_REPO", std::nullopt);
  EXPECT_EQ(find_checkout(), legacy);
  // A set but unusable VEK_NATIVE_REPO: the legacy alias is not consulted.
  env.set("VEK_NATIVE_REPO", half.string());
  EXPECT_FALSE(find_checkout().has_value());
  // A marker that is a folder does not count.
  fs::create_directories(dir.path / "dirmarker" / "pnpm-workspace.yaml");
  fs::create_directories(dir.path / "dirmarker" / "apps" / "cli");
  write_file(dir.path / "dirmarker" / "apps" / "cli" / "package.json", "{}");
  EXPECT_FALSE(is_checkout(dir.path / "dirmarker"));
  // From inside apps/cli/src, the checkout root is found.
  make(dir.path / "home" / "norvale-lattice");
  fs::create_directories(legacy / "apps" / "cli" / "src");
  auto old = fs::current_path();
  fs::current_path(legacy / "apps" / "cli" / "src");
  EXPECT_EQ(find_checkout(), legacy);
  fs::current_path(dir.path);
  EXPECT_EQ(find_checkout(), dir.path / "home" / "norvale-lattice");
  fs::current_path(old);
}
