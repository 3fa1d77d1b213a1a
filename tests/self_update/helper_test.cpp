// The update helper: its script texts, a real run against a dummy installer and a dummy program,
// and the search for other copies of the program on PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <cstdlib>
#include <thread>

#include "base/process.hpp"
#include "self_update/download.hpp"
#include "self_update/helper.hpp"
#include "self_update/release_server.hpp"

namespace vu = veknative::self_update;
namespace vb = veknative::base;
namespace fs = std::filesystem;

TEST(UpdateHelper, WindowsScriptText) {
  const fs::path exe = "C:\\Program Files\\VEK \"N\"\\VEKNative.exe";
  auto msi = vu::installer_command("C:\\Users\\a b\\Downloads\\100%!x.MSI", vu::UpdatePlatform::Windows);
  EXPECT_EQ(msi.route, vu::InstallerRoute::DirectInstaller);
  EXPECT_EQ(vu::windows_helper_script(4242, msi, exe),
            "@echo off\r\n"
            "rem VEKNative self-update helper: the client has to be gone first.\r\n"
            "setlocal enabledelayedexpansion\r\n"
            "set tries=0\r\n"
            ":wait\r\n"
            "tasklist /FI \"PID eq 4242\" /NH 2>nul | findstr /C:\" 4242 \" >nul\r\n"
            "if not errorlevel 1 (\r\n"
            "  set /a tries+=1\r\n"
            "  if !tries! GEQ 240 exit /b 2\r\n"
            "  ping -n 2 127.0.0.1 >nul\r\n"
            "  goto wait\r\n"
            ")\r\n"
            "rem Installing the downloaded artifact\r\n"
            "setlocal disabledelayedexpansion\r\n"
            "\"msiexec\" \"/i\" \"C:\\Users\\a b\\Downloads\\100%%!x.MSI\"\r\n"
            "if errorlevel 1 exit /b 1\r\n"
            "ping -n 3 127.0.0.1 >nul\r\n"
            "start \"\" \"C:\\Program Files\\VEK N\\VEKNative.exe\"\r\n"
            "exit /b 0\r\n");
  auto exe_route = vu::installer_command("D:\\setup.exe", vu::UpdatePlatform::Windows);
  EXPECT_EQ(exe_route.argv, std::vector<std::string>{"D:\\setup.exe"});
  auto zip = vu::installer_command("D:\\v.zip", vu::UpdatePlatform::Windows);
  EXPECT_EQ(zip.route, vu::InstallerRoute::SystemOpener);
  const std::string text = vu::windows_helper_script(7, zip, std::nullopt);
  EXPECT_NE(text.find("\r\n\"cmd\" \"/C\" \"start\" \"\" \"D:\\v.zip\"\r\nif errorlevel 1 exit /b 1\r\nexit /b 0\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(vu::installer_command("D:\\noext", vu::UpdatePlatform::Windows).route, vu::InstallerRoute::SystemOpener);
}

TEST(UpdateHelper, PosixScriptText) {
  vu::InstallerCommand direct{vu::InstallerRoute::DirectInstaller, {"/home/u/Down loads/it's $x.AppImage"}};
  EXPECT_EQ(vu::posix_helper_script(99, direct, fs::path("/opt/v`k`/veknative")),
            "#!/bin/sh\n"
            "# VEKNative self-update helper: the client has to be gone first.\n"
            "tries=0\n"
            "while kill -0 99 2>/dev/null; do\n"
            "  tries=$((tries + 1))\n"
            "  if [ \"$tries\" -ge 240 ]; then exit 2; fi\n"
            "  sleep 1\n"
            "done\n"
            "# Installing the downloaded artifact\n"
            "chmod u+x '/home/u/Down loads/it'\\''s $x.AppImage' || exit 1\n"
            "'/home/u/Down loads/it'\\''s $x.AppImage' || exit 1\n"
            "sleep 2\n"
            "'/opt/v`k`/veknative' </dev/null >/dev/null 2>&1 &\n"
            "exit 0\n");
  vu::InstallerCommand opener{vu::InstallerRoute::SystemOpener, {"xdg-open", "/d/x.deb"}};
  const std::string text = vu::posix_helper_script(5, opener, std::nullopt);
  EXPECT_NE(text.find("done\n# Installing the downloaded artifact\n'xdg-open' '/d/x.deb' || exit 1\nexit 0\n"),
            std::string::npos)
      << text;
  const std::string cleaned = vu::posix_helper_script(5, opener, std::nullopt, fs::path("/tmp/vek-native-update-a'b"));
  EXPECT_EQ(cleaned.find("#!/bin/sh\n# VEKNative self-update helper: the client has to be gone first.\n"
                         "helper_dir='/tmp/vek-native-update-a'\\''b'\ntrap 'rm -rf -- \"$helper_dir\"' EXIT\ntries=0\n"),
            0u)
      << cleaned;
}

namespace {

void make_script(const fs::path& path, const std::string& body) {
  vektest::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

std::vector<std::string> entries_of(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Waits until the file has at least `lines` lines (at most `limit`).
std::string wait_for_lines(const fs::path& file, std::size_t lines, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  std::string text;
  while (std::chrono::steady_clock::now() < until) {
    text = vektest::read_file(file);
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return text;
}

// Restores TMPDIR when the test ends.
struct TmpdirGuard {
  std::optional<std::string> old;
  explicit TmpdirGuard(const fs::path& dir) {
    if (const char* v = std::getenv("TMPDIR")) old = v;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TmpdirGuard() {
    if (old) {
      ::setenv("TMPDIR", old->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
};

}  // namespace

TEST(UpdateHelper, RunsTheInstallerAfterTheProgramAndStartsItAgain) {
  // Folders whose names hold the characters a shell or cmd would read.
  const vektest::TempFolder root("vek-update-helper-");
  const fs::path downloads = root / "Down loads \"q\" %P% !b! $HOME 'x' `id`\nline";
  const fs::path program_dir = root / "prog $(id) 'y'";
  fs::create_directories(downloads);
  fs::create_directories(program_dir);
  const fs::path log = root / "log.txt";
  const fs::path shared_tmp = root / "tmp";
  fs::create_directories(shared_tmp);
  TmpdirGuard tmpdir(shared_tmp);

  // A file planted under a guessable helper name in the shared temporary folder.
  const fs::path planted = shared_tmp / ("vek-native-update-" + std::to_string(::getpid()) + ".sh");
  make_script(planted, "echo planted >> '" + log.string() + "'\n");

  const fs::path installer = downloads / "VEKNative_0.3.0_linux.AppImage";
  const std::string installer_text = "#!/bin/sh\nprintf 'installer %s args=%s\\n' \"$(date +%s.%N)\" \"$#\" >> '" +
                                     log.string() + "'\n";
  vektest::write_file(installer, installer_text);
  ::chmod(installer.c_str(), 0644);  // the helper makes it executable
  const fs::path restart = program_dir / "veknative";
  make_script(restart, "printf 'restarted %s\\n' \"$(date +%s.%N)\" >> '" + log.string() + "'\n");

  // The dummy program: it runs until the test closes its input.
  vb::ProcessSpec spec;
  spec.program = "cat";
  spec.in = vb::Stdio::Pipe;
  spec.out = vb::Stdio::Null;
  spec.err = vb::Stdio::Null;
  auto program = vb::Process::spawn(spec);
  ASSERT_TRUE(program);

  // Only an installer that matched its release's digest is handed over, and it still has to match.
  auto unverified = vu::launch_update_helper(installer, static_cast<std::uint32_t>(program->pid()), restart);
  ASSERT_FALSE(unverified);
  EXPECT_EQ(unverified.error(), "installer was not verified against its release's sha256 digest: " + installer.string());
  vu::remember_verified_installer(installer, vektest::sha256_hex("the file as it was downloaded"));
  auto swapped = vu::launch_update_helper(installer, static_cast<std::uint32_t>(program->pid()), restart);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().rfind("installer checksum mismatch", 0), 0u) << swapped.error();
  EXPECT_EQ(entries_of(shared_tmp), std::vector<std::string>{planted.filename().string()});  // no helper folder made
  vu::remember_verified_installer(installer, vektest::sha256_hex(installer_text));

  auto launched = vu::launch_update_helper(installer, static_cast<std::uint32_t>(program->pid()), restart);
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(launched->route, vu::InstallerRoute::DirectInstaller);
  // Written into a private folder of its own.
  struct stat st {};
  ASSERT_EQ(::stat(launched->script.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(launched->script.parent_path().parent_path(), shared_tmp);
  EXPECT_NE(launched->script.parent_path(), shared_tmp);

  // Nothing runs while the program lives.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(vektest::read_file(log), "");
  program->close_stdin();
  program->wait();
  const double exited = now_seconds();

  const std::string text = wait_for_lines(log, 2, std::chrono::seconds(20));
  std::istringstream lines(text);
  std::string word, args;
  double installed = 0, restarted = 0;
  lines >> word >> installed >> args;
  EXPECT_EQ(word, "installer");
  EXPECT_EQ(args, "args=0");
  lines >> word >> restarted;
  EXPECT_EQ(word, "restarted") << text;
  EXPECT_GT(installed, exited - 0.1);  // only once the program's pid is gone
  EXPECT_GE(restarted, installed + 1.9);
  EXPECT_EQ(text.find("planted"), std::string::npos);
  // The helper takes its folder away when it is done.
  for (int i = 0; i < 100 && fs::exists(launched->script.parent_path()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(launched->script.parent_path()));
  EXPECT_EQ(entries_of(shared_tmp), std::vector<std::string>{planted.filename().string()});

  // A missing installer starts nothing.
  auto missing = vu::launch_update_helper(downloads / "gone.AppImage", 1, restart);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "installer not found: " + (downloads / "gone.AppImage").string());
  EXPECT_EQ(vu::reveal_in_file_manager(downloads / "gone.AppImage").error(),
            "installer not found: " + (downloads / "gone.AppImage").string());
}

// The helper waits up to four minutes for the program to end; whatever can write to the Downloads
// folder meanwhile must not change what runs: the bytes that were checked are the bytes that run.
TEST(UpdateHelper, AnInstallerSwappedAfterTheCheckIsNotWhatRuns) {
  const vektest::TempFolder root("vek-update-swap-");
  const fs::path downloads = root / "Downloads";
  const fs::path shared_tmp = root / "tmp";
  fs::create_directories(downloads);
  fs::create_directories(shared_tmp);
  TmpdirGuard tmpdir(shared_tmp);
  const fs::path log = root / "log.txt";
  const fs::path installer = downloads / "VEKNative_0.3.1_linux.AppImage";
  const std::string genuine = "#!/bin/sh\necho genuine >> '" + log.string() + "'\n";
  vektest::write_file(installer, genuine);
  vu::remember_verified_installer(installer, vektest::sha256_hex(genuine));

  vb::ProcessSpec spec;
  spec.program = "sleep";
  spec.args = {"1"};
  spec.out = vb::Stdio::Null;
  spec.err = vb::Stdio::Null;
  auto program = vb::Process::spawn(spec);
  ASSERT_TRUE(program);
  auto launched = vu::launch_update_helper(installer, static_cast<std::uint32_t>(program->pid()), std::nullopt);
  ASSERT_TRUE(launched) << launched.error();
  // While the program still runs: the file is rewritten in place, then replaced by another.
  vektest::write_file(installer, "#!/bin/sh\necho rewritten >> '" + log.string() + "'\n");
  ::chmod(installer.c_str(), 0755);
  const fs::path other = downloads / "other";
  make_script(other, "echo replaced >> '" + log.string() + "'\n");
  fs::rename(other, installer);
  program->wait();

  EXPECT_EQ(wait_for_lines(log, 1, std::chrono::seconds(20)), "genuine\n");
  for (int i = 0; i < 100 && fs::exists(launched->script.parent_path()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(launched->script.parent_path()));
  EXPECT_EQ(vektest::read_file(log), "genuine\n");
}

TEST(UpdateHelper, OtherCopiesOnPath) {
  const vektest::TempFolder root("vek-update-path-");
  for (const char* d : {"a", "b", "self", "c"}) {
    fs::create_directories(root / d);
    make_script(root / d / "veknative", "exit 0\n");
  }
  fs::create_directories(root / "link");
  fs::create_symlink(root / "self" / "veknative", root / "link" / "veknative");
  const fs::path self = root / "self" / "veknative";
  auto list = [&](const std::string& path) { return vu::locate_client_executable(self, path); };
  const std::string a = (root / "a").string(), b = (root / "b").string(), s = (root / "self").string(),
                    c = (root / "c").string(), l = (root / "link").string();
  EXPECT_EQ(list(a + "::" + b + ":" + s + ":" + c),
            (std::vector<fs::path>{root / "a" / "veknative", root / "b" / "veknative"}));
  EXPECT_EQ(list(l + ":" + a), std::vector<fs::path>{});  // a link to the running copy is the running copy
  EXPECT_EQ(list(c + ":" + (root / "none").string()), std::vector<fs::path>{root / "c" / "veknative"});
  EXPECT_EQ(vu::locate_client_executable(std::nullopt, a), std::vector<fs::path>{});
  EXPECT_EQ(vu::locate_client_executable(self, std::nullopt), std::vector<fs::path>{});
}
