// The labels of agent modes.
#include "app/core/message_payloads.hpp"
#include "app/pickers/views.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/palette.hpp"
#include "ui/styles.hpp"
#include "ui/text_keys/pickers.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::views {

namespace tk = toolkit;
using tk::Length;
namespace K = ui::text_key;

namespace {

struct BuiltInMode {
  std::string_view id;
  std::string_view title_en, title_zh, text_en, text_zh;
};

constexpr BuiltInMode kModes[] = {
    {"standard", "Standard mode", "标准模式",
     "Work with code, files, and information. Suitable for most tasks, with search, editing, terminal commands, "
     "and other tools available as needed.",
     "处理代码、文件和资料，适合大多数任务。Agent 会按需使用检索、编辑和终端等工具。"},
    {"ptc", "PTC mode", "PTC 模式",
     "Includes all Standard mode capabilities. Better suited to tasks that call tools in batches and then filter, "
     "organize, deduplicate, count, or summarize the results.",
     "包含标准模式的所有能力，更适合批量调用工具，并对结果进行筛选、整理、去重、统计或汇总的任务。"},
    {"minimal", "Minimal mode", "极简模式",
     "The agent uses a terminal and image reading, with context compaction. Useful for testing and comparing its "
     "basic performance.",
     "Agent 使用终端和图片读取工具，并支持上下文压缩，适合测试和对比其基础表现。"},
    {"velmor", "Creator mode", "创造模式",
     "Customize VEK through conversation. Let the agent write plugins that add features or UI, or combine tools "
     "and prompts to create your own mode.",
     "用对话定制 VEK：让 Agent 编写插件，添加新功能或界面；也能组合工具和提示词，创建自己的模式。"},
};

const BuiltInMode* built_in_mode(std::string_view id) {
  for (const auto& m : kModes)
    if (m.id == id) return &m;
  return nullptr;
}

}  // namespace

std::string agent_mode_title(bool zh, const model::AgentPresetRow& row) {
  if (row.name && !row.name->empty()) return *row.name;
  if (const auto* m = built_in_mode(row.id)) return std::string(zh ? m->title_zh : m->title_en);
  return row.id;
}

std::optional<std::string> agent_mode_description(bool zh, const model::AgentPresetRow& row) {
  if (row.description && !row.description->empty()) return *row.description;
  if (const auto* m = built_in_mode(row.id)) return std::string(zh ? m->text_zh : m->text_en);
  return std::nullopt;
}

}  // namespace veknative::app::views
