#include "collab/guest_server/guest_actions.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "collab/guest_server/guest_http.hpp"
#include "collab/owner/space.hpp"

namespace veknative::collab {

namespace {

constexpr std::array<QuickActionParam, 2> kChangeTextParams = {{
    {"where", "位置", "Where", 60},
    {"text", "新文案", "New text", 500},
}};

using C = QuickActionCategory;
using R = QuickActionRisk;

constexpr std::array<QuickAction, 8> kCatalogue = {{
    {"explain-project",
     "这个项目是做什么的",
     "What is this project",
     {},
     "请先快速看一下这个项目的目录和 README，然后用非技术语言告诉我：它是做什么的、主要功能有哪些、用了什么技术。"
     "不要修改任何文件，也不要把整段代码贴给我。",
     C::Understand,
     R::Safe,
     false,
     false},
    {"how-to-run",
     "怎么运行",
     "How to run it",
     {},
     "请告诉我怎么把这个项目跑起来：需要哪些环境和依赖、执行什么命令、启动后访问哪个地址。"
     "能直接运行就帮我运行并确认服务起来了；如果缺依赖或环境，把原因用一句话说清楚，不要反复重试。",
     C::Understand,
     R::Safe,
     false,
     false},
    {"summarize-progress",
     "现在做到哪了",
     "What is done so far",
     {},
     "请总结这个项目目前的进度：已经完成了什么、还有什么明显没做完、最近的改动集中在哪些地方。"
     "用非技术语言分 3 到 5 条说，不要贴大段代码。",
     C::Understand,
     R::Safe,
     false,
     false},
    {"explain-last",
     "解释刚才做了什么",
     "Explain the last step",
     {},
     "请用两三句话解释你刚才做了什么、为什么这么做，以及我现在能看到什么变化。不要重复贴代码，也不要重新执行一遍。",
     C::Understand,
     R::Safe,
     false,
     false},
    {"git-status",
     "看看改了什么",
     "Show what changed",
     {},
     "请帮我看看当前有哪些未提交的改动：先运行 git status 和 git diff --stat，然后用一两句话说明每个文件改了什么、"
     "有没有风险。不要修改或提交任何东西。",
     C::Version,
     R::Safe,
     false,
     true},
    {"commit-push",
     "提交并推送",
     "Commit and push",
     {},
     "请把这个项目当前的改动提交并推送到远程仓库：\n"
     "1. 先运行 git status 和 git diff --stat，用一两句话说明改了哪些文件；\n"
     "2. 如果这里不是 git 仓库，直接告诉我，不要自行初始化；\n"
     "3. 根据改动生成一条准确、简洁的提交说明（中文优先），然后执行 git add -A 与 git commit；\n"
     "4. 如果配置了远程仓库，执行 git "
     "push；若推送需要凭据或失败，把原始错误用一句话说明，并给我两个可选做法，不要反复重试；\n"
     "5. 最后用非技术语言总结：提交了什么、推到哪个分支、有没有需要我处理的事。",
     C::Version,
     R::Caution,
     true,
     true},
    {"backup",
     "先备份当前进度",
     "Back up the current state",
     {},
     "请先给当前进度做一次安全备份，不要改动代码：如果这是 git 仓库，创建一个带时间戳的备份 tag"
     "（例如 backup-YYYYMMDD-HHMM）并推送到远程（如果配置了）；如果不是 git "
     "仓库，把整个项目复制到一个带时间戳的备份目录。"
     "完成后用一句话说明备份在哪里、怎么恢复。",
     C::Version,
     R::Safe,
     true,
     false},
    {"change-text", "改文案", "Change some text", kChangeTextParams,
     "请修改这个项目里的文案：位置是「{{where}}」，希望改成「{{text}}」。\n"
     "要求：只改这一处，不要顺手改样式或重构；如果找不到位置，先告诉我你判断最可能的文件，不要猜着改多处；"
     "改完用非技术语言说明改了哪个文件、我怎么在界面上看到效果。",
     C::Change, R::Safe, true, false},
}};

bool control_other_than_tab_or_line_feed(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::utf8_next(text, pos);
    if (c == U'\t' || c == U'\n') continue;
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  }
  return false;
}

}  // namespace

std::string_view quick_action_category_name(QuickActionCategory c) {
  static constexpr std::array<std::string_view, 5> names = {"understand", "change", "run", "version", "deliver"};
  return names[static_cast<std::size_t>(c)];
}

std::string_view quick_action_risk_name(QuickActionRisk r) {
  static constexpr std::array<std::string_view, 3> names = {"safe", "caution", "danger"};
  return names[static_cast<std::size_t>(r)];
}

std::span<const QuickAction> quick_action_catalogue() { return kCatalogue; }

const QuickAction* find_quick_action(std::string_view id) {
  for (const auto& a : kCatalogue)
    if (a.id == id) return &a;
  return nullptr;
}

std::string QuickActionError::text() const {
  switch (kind) {
    case Kind::MissingParameter: return "missing parameter " + key;
    case Kind::InvalidParameter: return "invalid parameter " + key;
    case Kind::UnknownParameter: return "unknown parameter " + key;
    case Kind::PromptTooLong: return "rendered prompt is too long";
  }
  return "rendered prompt is too long";
}

Result<std::string, QuickActionError> render_quick_action(const QuickAction& entry,
                                                          const std::map<std::string, std::string>& params) {
  using Kind = QuickActionError::Kind;
  for (const auto& [key, value] : params) {
    bool declared = false;
    for (const auto& p : entry.params) declared = declared || p.key == key;
    if (!declared) return err(QuickActionError{Kind::UnknownParameter, key});
  }
  std::string text(entry.prompt_template);
  for (const auto& p : entry.params) {
    auto it = params.find(std::string(p.key));
    const std::string_view value = it == params.end() ? std::string_view{} : base::trim_unicode(it->second);
    if (value.empty()) return err(QuickActionError{Kind::MissingParameter, std::string(p.key)});
    if (base::code_point_count(value) > p.max_chars || control_other_than_tab_or_line_feed(value))
      return err(QuickActionError{Kind::InvalidParameter, std::string(p.key)});
    text = replace_every(std::move(text), fmt::format("{{{{{}}}}}", p.key), value);
  }
  if (base::code_point_count(text) > kQuickActionPromptChars) return err(QuickActionError{Kind::PromptTooLong, {}});
  return text;
}

std::vector<const QuickAction*> available_quick_actions(const Space& space, bool may_write) {
  std::vector<const QuickAction*> out;
  for (const auto& a : kCatalogue) {
    if (!space.actions.contains(std::string(a.id))) continue;
    if (a.needs_write && !may_write) continue;
    if (a.needs_git && !space.git) continue;
    out.push_back(&a);
  }
  return out;
}

nlohmann::json quick_action_entries(const std::vector<const QuickAction*>& entries) {
  auto out = nlohmann::json::array();
  for (const auto* a : entries) {
    auto params = nlohmann::json::array();
    for (const auto& p : a->params) params.push_back({{"key", p.key}, {"label", p.label}, {"maxChars", p.max_chars}});
    out.push_back({{"id", a->id},
                   {"label", a->label},
                   {"category", quick_action_category_name(a->category)},
                   {"risk", quick_action_risk_name(a->risk)},
                   {"params", std::move(params)}});
  }
  return out;
}

}  // namespace veknative::collab
