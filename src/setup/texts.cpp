#include "setup/texts.hpp"
#include "ui/text_keys/setup.hpp"
#include "ui/text_keys/shared.hpp"

#include <array>

namespace veknative::setup {

namespace {

using ui::UiTextKey;
namespace text_key = ui::text_key;

struct Entry {
  ui::UiTextKey key;
  const char* en;
  const char* zh;
};

// Keyed like the shared text catalogue.
constexpr Entry kTexts[] = {
    {text_key::AlreadyHaveHostRunning, "Already have a Host running? Paste the URL printed by `vek web` (`http://127.0.0.1:3080/?token=…`).",
     "已经有在运行的 Host？粘贴 `vek web` 打印的地址（`http://127.0.0.1:3080/?token=…`）。"},
    {text_key::Cancel, "Cancel", "取消"},
    {text_key::ClipboardUnavailable, "Clipboard unavailable", "剪贴板不可用"},
    {text_key::Connect, "Connect", "连接"},
    {text_key::ConnectHost, "Connect", "连接 Host"},
    {text_key::Copied, "Copied", "已复制"},
    {text_key::CopiedClipboard, "Copied to the clipboard.", "已复制到剪贴板。"},
    {text_key::Copy, "Copy", "复制"},
    {text_key::NorvaleLattice, "Norvale Lattice", "Norvale Lattice"},
    {text_key::NorvaleLatticeRunsOn, "Norvale Lattice runs on Node.js. Prepare the runtime below — it unpacks into your user folder and needs no administrator rights.",
     "Norvale Lattice 运行在 Node.js 上。点下面的按钮准备运行环境，解压到用户目录，不需要管理员权限。"},
    {text_key::DetectAgain, "Detect again", "重新检测"},
    {text_key::Environment, "Environment", "环境检测"},
    {text_key::FetchAndRetry, "Fetch and retry", "在线获取并重试"},
    {text_key::FetchPublishedPackage, "Fetch the published package", "在线获取已发布版本"},
    {text_key::FinishingStep1Lets, "Finishing step 1 lets this client start the Host for you, so no URL is needed.",
     "完成第 1 步后，客户端会自己启动 Host，无需填写地址。"},
    {text_key::FirstRunDownloadsComponents, "First run downloads components; this can take a few minutes.", "首次运行需要下载组件，可能需要几分钟。"},
    {text_key::InstalledVersion, "Installed {version}", "已安装 {version}"},
    {text_key::DownloadingPackagesCountFetched, "Downloading packages… {count} fetched · {seconds}s", "正在下载依赖包…已获取 {count} 个 · {seconds} 秒"},
    {text_key::HideDetails, "Hide details", "收起详情"},
    {text_key::HideHostURL, "Hide host URL", "收起 Host 地址"},
    {text_key::HostURL, "Host URL", "Host 地址"},
    {text_key::InstallAndStart, "Install and start", "安装并启动"},
    {text_key::DownloadAndInstallNorvale, "Download and install Norvale Lattice", "下载并安装 Norvale Lattice"},
    {text_key::InstallingHostThenStarting, "Installing the Host, then starting it…", "正在安装 Host，完成后自动启动…"},
    {text_key::SetupStepsOverview, "1. check this machine · 2. choose how to run it · 3. start and go", "1. 检测本机环境 · 2. 选择运行方式 · 3. 启动并进入"},
    {text_key::Launch, "Launch", "启动接管"},
    {text_key::HostUnpackedIntoClients, "The Host is unpacked into the client's own folder only once; every later start runs that copy directly, without contacting the npm registry.",
     "Host 只会解包到客户端自己的目录一次；之后每次启动都直接运行这份副本，不再访问 npm registry。"},
    {text_key::NeitherMethodAvailableYet, "Neither method is available yet: install npm for `npx`, or set VEK_NATIVE_REPO to a checkout.",
     "两种方式暂不可用：请安装 npm 以获得 `npx`，或用 VEK_NATIVE_REPO 指向本地仓库。"},
    {text_key::NoAdministratorRightsNeeded, "No administrator rights are needed.", "不需要管理员权限。"},
    {text_key::NoLaunchMethodAvailableYet, "No launch method is available yet.", "暂无可用的启动方式。"},
    {text_key::NoNodeJsRuntimeFound, "No Node.js runtime was found on this machine.", "本机没有找到 Node.js 运行环境。"},
    {text_key::NodeJsInstalledButNothing, "Node.js is installed, but nothing here can start Norvale Lattice yet.", "已安装 Node.js，但本机还没有能启动 Norvale Lattice 的方式。"},
    {text_key::NodeJsNotFoundPrepareRuntimeThen, "Node.js was not found — prepare the runtime, then run Norvale Lattice.", "未找到 Node.js —— 先准备运行环境，再运行 Norvale Lattice。"},
    {text_key::NotDetected, "not detected", "未检测到"},
    {text_key::NotFound, "not found", "未找到"},
    {text_key::NotInstalled757, "not installed", "未安装"},
    {text_key::NotProvided, "not provided", "未提供"},
    {text_key::NothingOnMachineCan, "Nothing on this machine can start a Host. Install npm so `npx` is available, point VEK_NATIVE_REPO at a checkout, or run this command in a terminal and paste the URL it prints:",
     "本机还没有能启动 Host 的方式。请安装 npm 以获得 `npx`，或用 VEK_NATIVE_REPO 指向本地仓库；也可以在终端里运行下面这条命令，再粘贴它打印的 URL："},
    {text_key::NpxNotFound, "npx not found", "未找到 npx"},
    {text_key::OpenFailed, "open failed", "打开失败"},
    {text_key::OpenNodeJsDownload, "Open the Node.js download page", "打开 Node.js 下载页"},
    {text_key::OpenedDownloadPageIn, "Opened the download page in your browser.", "已在浏览器中打开下载页面。"},
    {text_key::PermissionDeniedUnderVek, "Permission denied under ~/.vek. A previous sudo run leaves root-owned files there; give them back with: sudo chown -R \"$(id -un)\" ~/.vek",
     "~/.vek 里出现了权限拒绝：之前用 sudo 运行会留下 root 所属的文件。收回所有权：sudo chown -R \"$(id -un)\" ~/.vek"},
    {text_key::PrepareNodeJsRuntime, "Prepare Node.js runtime (~{size} MB)", "自动准备 Node.js 运行环境（约 {size} MB）"},
    {text_key::PreparingRuntime, "Preparing the runtime…", "正在准备运行环境…"},
    {text_key::Provided, "provided", "已提供"},
    {text_key::Quit, "Quit", "退出"},
    {text_key::ReadyInline, "ready", "就绪"},
    {text_key::RequiresCheckoutWithPnpm, "requires a checkout with pnpm or corepack", "需要本地仓库 + pnpm 或 corepack"},
    {text_key::RequiresNpx, "requires npx", "需要 npx"},
    {text_key::RequiresInstalledCopy, "Requires an installed copy", "需要先安装到本地"},
    {text_key::Retry, "Retry", "重试"},
    {text_key::RetryWithMirror, "Retry with a mirror", "使用镜像重试"},
    {text_key::RunMode, "Run mode", "运行方式"},
    {text_key::DownloadingNodeJsPercent, "Downloading Node.js… {percent}%", "正在下载 Node.js… {percent}%"},
    {text_key::UnpackingNodeJs, "Unpacking Node.js…", "正在解压 Node.js…"},
    {text_key::NoNodeJsRuntimePublished, "No Node.js runtime is published for this platform yet.", "这个平台还没有对应的 Node.js 运行环境包。"},
    {text_key::SetUpNorvaleLattice, "Set up Norvale Lattice", "设置 Norvale Lattice"},
    {text_key::Setup, "Setup", "启动"},
    {text_key::ShowDetails, "Show details", "查看详情"},
    {text_key::SourceCheckout1068, "Source checkout", "源码仓库"},
    {text_key::StartAndOpen, "Start and open", "启动并进入"},
    {text_key::StartingHost1074, "Starting Host…", "正在启动 Host…"},
    {text_key::ClientRunsNpxNorvale, "The client runs `npx @norvale-ai/vek@latest web`, takes over its address and token, and keeps the Host alive until this window closes — nothing to paste.",
     "客户端会运行 `npx @norvale-ai/vek@latest web`，自动接管它打印的地址与 token，并在本窗口关闭前保持 Host 存活——无需粘贴任何地址。"},
    {text_key::ClientRunsPnpmVek, "The client runs `pnpm vek web` in the detected checkout, takes over its address and token, and keeps the Host alive until this window closes — nothing to paste.",
     "客户端会在检测到的仓库里运行 `pnpm vek web`，自动接管它打印的地址与 token，并在本窗口关闭前保持 Host 存活——无需粘贴任何地址。"},
    {text_key::ClientRunsNorvaleLattice, "The client runs the Norvale Lattice copy it installed into its own folder.", "客户端运行的是它自己安装到本地目录里的 Norvale Lattice。"},
    {text_key::HostCouldNotResolve, "The Host could not resolve the Node.js interpreter.", "服务找不到 Node.js 解释器。"},
    {text_key::HostDidNotStart, "The Host did not start in time.", "服务启动超时。"},
    {text_key::HostFailedStart, "The Host failed to start.", "服务启动失败。"},
    {text_key::InstalledNodeJsToo, "The installed Node.js is too old for the Host.", "已安装的 Node.js 版本过旧，无法启动 Host。"},
    {text_key::NpmRegistryCouldNot, "The npm registry could not be reached.", "无法访问 npm registry。"},
    {text_key::PortAlreadyInUse, "The port is already in use.", "端口已被占用。"},
    {text_key::RegistryHasNoInstallable, "The registry has no installable Host package.", "软件源里没有可安装的 Host 包。"},
    {text_key::SelectedSourceCheckoutCannot, "The selected source checkout cannot start a Host.", "选中的源码仓库无法启动服务。"},
    {text_key::SystemDeniedPermission, "The system denied permission.", "系统拒绝了权限。"},
    {text_key::MachineCanRunNorvale, "This machine can run Norvale Lattice.", "本机具备运行 Norvale Lattice 的条件。"},
    {text_key::UseRunningHost, "Use a running Host", "连接已运行的 Host"},
    {text_key::UseLocalSourceCheckout, "Use the local source checkout", "使用本机源码"},
    {text_key::WaitedSecondsS, "Waited {seconds}s", "已等待 {seconds} 秒"},
};

}  // namespace

std::string_view ui_text(ui::UiTextKey key, bool chinese) {
  for (const auto& e : kTexts)
    if (e.key == key) return chinese ? e.zh : e.en;
  return {};
}

std::string ui_fill(std::string_view text, std::string_view name, std::string_view value) {
  std::string needle = "{" + std::string(name) + "}";
  std::string out(text);
  for (std::size_t at = out.find(needle); at != std::string::npos; at = out.find(needle, at + value.size()))
    out.replace(at, needle.size(), value);
  return out;
}

std::string_view action_text(ActionText which, bool chinese) {
  switch (which) {
    case ActionText::NoNpmBesideNode:
      return chinese ? "在 {path} 旁边没有找到 npm；请安装 npm（随 Node.js 一起提供）后点「重新检测」。"
                     : "npm was not found next to {path}; install npm (it ships with Node.js) and press Detect again.";
    case ActionText::NoLaunchMethod0:
      return chinese ? "未找到 Node.js。请先在设置页准备运行环境（或自行安装 Node.js 24.9+），然后重试。"
                     : "Node.js was not found. Prepare the runtime from the setup screen (or install Node.js 24.9+ yourself), then retry.";
    case ActionText::NoLaunchMethod1:
      return chinese ? "已安装 Node.js，但既没有 Norvale Lattice 本地仓库，也没有可用的 `npx`。请安装 npm，或用 VEK_NATIVE_REPO 指向本地仓库。"
                     : "Node.js is installed, but neither a Norvale Lattice checkout nor `npx` is available. Install npm, or set VEK_NATIVE_REPO to a checkout.";
    case ActionText::NoLaunchMethod2:
      return chinese ? "本机没有可用的启动方式。" : "No launch method is available on this machine.";
  }
  return {};
}

}  // namespace veknative::setup
