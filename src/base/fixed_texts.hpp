// The texts the program writes in Chinese whatever the window's language: what the phones' cast
// page and the guests' room show, what the collaboration room tells the Host's agent, the decks'
// page titles and the names put on a cast's source. Peers and stored records carry them as they
// are, so they never change with the interface language; this is their one table. A text with
// `{}` is a format: the values go in where the braces are.
#pragma once

#include <string_view>

namespace veknative::fixed_texts {

// ---- casting: decks, sessions and the phone's cast page ----
inline constexpr std::string_view kPageNumber = "第 {} 页";             // a deck page's title
inline constexpr std::string_view kTitledPageNumber = "{} · 第 {} 页";  // a converted document's page
inline constexpr std::string_view kPageHasNoContent = "第 {} 页没有内容";
inline constexpr std::string_view kCast = "投屏";                 // an untitled cast
inline constexpr std::string_view kCastOfPages = "投屏 · {} 页";  // an untitled deck
inline constexpr std::string_view kCastResource = "投屏资源";     // an unnamed cast file
inline constexpr std::string_view kPicture = "图片";              // an unnamed picture
inline constexpr std::string_view kComputerSource = "电脑";       // the owner's casts
inline constexpr std::string_view kPhoneSource = "手机";          // a phone's uploads
inline constexpr std::string_view kThisComputer = "这台电脑";     // no host name known
inline constexpr std::string_view kVisitor = "访客";              // a sign-in without a name
inline constexpr std::string_view kNothingToCast = "没有可投的内容";
// Why a phone's upload could not be cast.
inline constexpr std::string_view kInstallLibreOffice = "安装 LibreOffice（提供 soffice）后重试";
inline constexpr std::string_view kInstallPoppler = "安装 poppler-utils（提供 pdftoppm）后重试";
inline constexpr std::string_view kFileIsEmpty = "文件是空的";
inline constexpr std::string_view kFileTooLarge = "文件太大（上限 {} MiB）";
inline constexpr std::string_view kUnsupportedType =
    "不支持这个类型；可投：图片 png jpg jpeg webp gif bmp tif tiff / PDF pdf / 办公 doc docx odt rtf xls "
    "xlsx ods ppt pptx odp / Markdown md markdown mdown mkd / 文本 txt log csv tsv json yaml yml toml ini "
    "conf / 音频 mp3 m4a aac wav flac ogg oga opus wma / 视频 mp4 m4v mov webm mkv avi wmv flv ts mpg mpeg";
inline constexpr std::string_view kFileHasNoText = "文件里没有可投的文字";
inline constexpr std::string_view kPictureUnreadable = "图片解不开：{}";
inline constexpr std::string_view kPictureEncodeFailed = "图片编码失败：{}";
inline constexpr std::string_view kComputerLacksTool = "这台电脑缺少 {}：{}";
inline constexpr std::string_view kToolCannotStart = "{} 无法启动：{}";
inline constexpr std::string_view kToolTimedOut = "{} 超时（{} 秒）";
inline constexpr std::string_view kOfficeFailed = "office 转 PDF 失败（文件可能损坏或格式不支持）";
inline constexpr std::string_view kOfficeMadeNoPdf = "soffice 没有产出 PDF（文档可能受密码保护）";
inline constexpr std::string_view kPdfRenderFailed = "PDF 渲染失败：{}";
inline constexpr std::string_view kPdfHasNoPages = "PDF 里没有可显示的页面";
// A build artefact cast as its identity card (Markdown): its name, size and digest, then its place.
inline constexpr std::string_view kArtifactCard =
    "## 构建产物\n\n**{}**\n\n| 项 | 值 |\n|---|---|\n| 大小 | {} |\n| SHA-256 | `{}…` |\n";
inline constexpr std::string_view kArtifactLocationRow = "| 位置 | `{}` |\n";
inline constexpr std::string_view kArtifactNote = "\n> 这个产物没有可视内容，投屏只显示它的身份信息。\n";

// ---- the collaboration room: guests and the Host's agent ----
inline constexpr std::string_view kInviteCopy = "协作邀请：{}\n口令：{}";  // the owner's copied invite
inline constexpr std::string_view kRoomFolderLabel = "项目";               // the room's folder in paths
inline constexpr std::string_view kReadWrite = "读写";
inline constexpr std::string_view kReadOnly = "只读";
inline constexpr std::string_view kLinkExpiredPage =
    "<!doctype html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>协作</title></head>\n"
    "<body style=\"font:14px system-ui,sans-serif;background:#222;color:#ddd;padding:40px\">"
    "<h1 style=\"font-size:18px\">链接已失效</h1>"
    "<p style=\"color:#999\">请向项目所有者要一条新的协作链接（{}）。</p></body></html>\n";
inline constexpr std::string_view kRoomConnectionRetrying = "与项目的连接中断，正在重试…";
inline constexpr std::string_view kRoomSessionEnded = "房间会话已结束。";
// The headings of what the room sends the agent, and the label before a guest's own words.
inline constexpr std::string_view kRoomSetupHeading = "【协作房间准备】";
inline constexpr std::string_view kPrecheckHeading = "【需求预检】";
inline constexpr std::string_view kRequestLabel = "用户需求：";
inline constexpr std::string_view kPrecheckAdvise =
    "【需求预检】在开始之前，先判断这个需求是否合理、是否与项目现状冲突、范围是否过大。\n"
    "- 如果合理：用一两句话说明你的理解和方案，然后直接开始执行；\n"
    "- 如果信息不足：只问我一个最关键的问题，不要猜着改；\n"
    "- 如果不合理：用非技术语言说明原因，并给两个更合理的替代方案，不要改代码。\n"
    "\n"
    "用户需求：";
inline constexpr std::string_view kPrecheckStrict =
    "【需求预检】先不要执行任何操作，也不要修改文件。请用非技术语言完成三件事：\n"
    "1. 用一句话复述你理解到的需求；\n"
    "2. 判断它与这个项目的现状是否一致：合理 / 需要澄清 / 不建议；\n"
    "3. "
    "如果合理，用一句话说明你准备怎么做；如果需要澄清，只问一个最关键的问题；如果不建议，给出两个更合理的替代方案。\n"
    "\n"
    "用户需求：";
inline constexpr std::string_view kPrecheckConfirmed = "确认，按上面的评估开始执行。";
// What the room shows of the agent's tool calls.
inline constexpr std::string_view kToolReadsFiles = "读取文件";
inline constexpr std::string_view kToolSearchesCode = "搜索代码";
inline constexpr std::string_view kToolRunsCommand = "运行命令";
inline constexpr std::string_view kToolEditsFiles = "修改文件";
inline constexpr std::string_view kToolLooksUp = "查询资料";
inline constexpr std::string_view kToolPresentsFile = "展示文件";
inline constexpr std::string_view kToolUpdatesTasks = "更新任务";
inline constexpr std::string_view kToolLoadsSkill = "加载技能";
inline constexpr std::string_view kToolAsksYou = "向你确认";
inline constexpr std::string_view kToolCall = "调用工具";
// The webhook's message lines.
inline constexpr std::string_view kWebhookChecksFailed = "VEK 协作：{} 预合并检查未通过";
inline constexpr std::string_view kWebhookMergeConflict = "VEK 协作：{} 合并 {} → {} 有冲突";
inline constexpr std::string_view kWebhookMerged = "VEK 协作：{} 已合并 {} → {}";
inline constexpr std::string_view kWebhookEvent = "VEK 协作事件：{}";

}  // namespace veknative::fixed_texts
