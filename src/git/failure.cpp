#include "git/failure.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"

namespace veknative::git {

namespace {

using K = GitFailureKind;

constexpr std::array<std::pair<std::string_view, K>, 21> kPhrases = {{
    {"could not read username", K::HttpsCredentials},
    {"terminal prompts disabled", K::HttpsCredentials},
    {"authentication failed", K::HttpsCredentials},
    {"invalid username or password", K::HttpsCredentials},
    {"permission denied (publickey)", K::SshAuth},
    {"host key verification failed", K::SshAuth},
    {"no upstream", K::NoUpstream},
    {"no tracking information", K::NoUpstream},
    {"has no upstream", K::NoUpstream},
    {"non-fast-forward", K::Diverged},
    {"fetch first", K::Diverged},
    {"diverged", K::Diverged},
    {"conflict", K::Conflict},
    {"automatic merge failed", K::Conflict},
    {"repository not found", K::RemoteUnreachable},
    {"not appear to be a git repository", K::RemoteUnreachable},
    {"could not read from remote", K::RemoteUnreachable},
    {"protected branch", K::RemoteRejected},
    {"pre-receive hook declined", K::RemoteRejected},
    {"push declined", K::RemoteRejected},
    {"not fully merged", K::NotMerged},
}};

// One text in both languages.
struct Pair {
  const char* en;
  const char* zh;
  std::string pick(bool chinese) const { return chinese ? zh : en; }
};

bool scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

bool ends_authority(char c) {
  return c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

}  // namespace

GitFailureKind classify_git_error(std::string_view text) {
  const std::string lower = base::ascii_lower(text);
  for (const auto& [phrase, kind] : kPhrases)
    if (lower.find(phrase) != std::string::npos) return kind;
  return K::Other;
}

GitFailureHelp git_failure_help(GitFailureKind kind, const std::string& branch, bool chinese) {
  GitFailureHelp h;
  const auto steps = [&](std::initializer_list<Pair> list) {
    for (const auto& p : list) h.steps.push_back(p.pick(chinese));
  };
  const auto text = [&](Pair title, Pair explanation) {
    h.title = title.pick(chinese);
    h.explanation = explanation.pick(chinese);
  };
  switch (kind) {
    case K::HttpsCredentials:
      text({"The HTTPS remote needs a username and access token", "HTTPS 远端需要用户名和访问令牌"},
           {"Git runs without a terminal prompt, so it cannot ask for credentials. Enter the username and a "
            "personal access token and retry; the credential is used only for this operation and is not written "
            "to the repository.",
            "客户端以无终端模式运行 Git，无法弹出系统凭据提示。输入用户名和个人访问令牌后重试；凭据只用于本次操作，不会写入仓库配置。"});
      steps({{"Confirm the remote is an HTTPS forge repository", "确认远端地址属于 Gitee/GitHub 等 HTTPS 仓库"},
             {"Use the account name plus a personal access token, not the account password",
              "使用账号名 + 个人访问令牌（不是登录密码）"},
             {"Alternatively switch to SSH if this machine already has a key",
              "也可以改用 SSH 远端，前提是本机已配置 SSH key"}});
      h.commands = {"git remote -v", fmt::format("git push --set-upstream origin {}", branch)};
      h.needs_credentials = true;
      h.suggest_ssh = true;
      break;
    case K::SshAuth:
      text({"SSH authentication failed", "SSH 认证失败"},
           {"The remote uses SSH but the local key was rejected, or the host key has not been confirmed.",
            "远端使用 SSH，但本机密钥未被接受，或首次连接的主机指纹尚未确认。"});
      steps({{"Run ssh -T git@<host> in a terminal to check the key and host fingerprint",
              "在终端运行 ssh -T git@<host> 检查密钥与主机指纹"},
             {"Add the public key to the forge account or load the right SSH agent",
              "把公钥加入远端账号，或加载正确的 SSH agent"}});
      h.commands = {fmt::format("ssh -T git@{}", kSshCheckHost)};
      break;
    case K::NoUpstream:
      text({"The branch has no upstream configured", "当前分支没有配置 upstream"},
           {"Pull needs a remote branch to follow. Set the upstream and retry.",
            "拉取需要知道远端分支。设置 upstream 后即可继续。"});
      steps({{"Set origin/<branch> as the upstream", "设置 origin/<branch> 为 upstream"}});
      h.commands = {fmt::format("git branch --set-upstream-to=origin/{} {}", branch, branch)};
      h.needs_upstream = true;
      break;
    case K::Diverged:
      text({"Local and remote histories diverged", "本地与远端历史已分叉"},
           {"The remote has commits the local branch lacks. Pull with rebase or merge, then push.",
            "远端包含本地没有的提交。先拉取并变基/合并，再推送。"});
      steps({{"Pull with rebase, then retry the push", "拉取并变基后重试推送"}});
      h.commands = {"git pull --rebase --no-edit", fmt::format("git push origin {}", branch)};
      break;
    case K::Conflict:
      text({"The merge or rebase has conflicts", "合并/变基出现冲突"},
           {"Resolve the conflicted files in the working tree, then continue.",
            "需要在工作区解决冲突文件，然后继续操作。"});
      steps({{"Resolve conflicts, git add them, then continue", "解决冲突后执行 git add 与继续命令"}});
      h.commands = {"git status", "git add -A", "git rebase --continue"};
      break;
    case K::RemoteUnreachable:
      text({"The remote is not accessible", "远端不可访问"},
           {"The URL, permission, or network may be wrong; verify the remote URL and access.",
            "地址、权限或网络可能有问题；确认 remote URL 与访问权限。"});
      steps({{"Check git remote -v and repository permission", "检查 git remote -v 与仓库权限"}});
      h.commands = {"git remote -v"};
      h.suggest_ssh = true;
      break;
    case K::RemoteRejected:
      text({"The remote rejected the push because the branch is protected", "远端分支受保护，服务器拒绝了推送"},
           {"Use a pull request, or ask a maintainer to adjust the protection rule.",
            "需要走合并请求/PR，或由维护者调整保护规则。"});
      steps({{"Push a new branch and open a pull request", "在新分支上推送并发起合并请求"}});
      break;
    case K::NotMerged:
      text({"The branch has unmerged commits", "分支还有未合并的提交"},
           {"Git refuses to delete an unmerged branch. Merge it or confirm before deleting.",
            "Git 拒绝删除未合并分支。先合并或确认后再删除。"});
      steps({{"Merge the branch, then delete it", "合并该分支后再删除"}});
      h.commands = {fmt::format("git branch -d {}", branch)};
      break;
    case K::Other:
      text({"The branch operation failed", "分支操作失败"},
           {"Inspect the full error in a terminal, or copy the commands below.",
            "可以在终端里查看完整错误并手动处理，或复制下方命令。"});
      steps({{"Open a terminal in the repository and run git status plus the failed command",
              "打开终端，在仓库目录执行 git status 与失败命令"}});
      break;
  }
  return h;
}

std::string redact_url_userinfo(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t sep = text.find("://", pos);
    if (sep == std::string_view::npos) break;
    std::size_t scheme_start = sep;
    while (scheme_start > pos && scheme_char(text[scheme_start - 1])) --scheme_start;
    const std::string scheme = base::ascii_lower(text.substr(scheme_start, sep - scheme_start));
    const std::size_t authority = sep + 3;
    std::size_t end = authority;
    while (end < text.size() && !ends_authority(text[end])) ++end;
    out.append(text.substr(pos, authority - pos));
    const std::string_view auth = text.substr(authority, end - authority);
    const std::size_t at = auth.rfind('@');
    if (at == std::string_view::npos) {
      out.append(auth);
    } else {
      const std::string_view userinfo = auth.substr(0, at);
      const std::string_view host = auth.substr(at + 1);
      const std::size_t colon = userinfo.find(':');
      const bool web = scheme == "http" || scheme == "https";
      if (colon != std::string_view::npos && web && base::ascii_lower(userinfo.substr(colon + 1)) == "x-oauth-basic") {
        out.append(host);  // TOKEN:x-oauth-basic: the user name is the token
      } else if (colon != std::string_view::npos) {
        out.append(userinfo.substr(0, colon)).append("@").append(host);  // the password goes
      } else if (web) {
        out.append(host);  // a bare user name on the web is often the token itself
      } else {
        out.append(auth);  // ssh://git@host keeps its user
      }
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace veknative::git
