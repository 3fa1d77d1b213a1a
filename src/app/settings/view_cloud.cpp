// The Cloud storage page of the settings window, drawn from the cloud storage form: the transfer
// switch, the provider, the provider's fields with the S3 presets, the size limit, the actions
// and the status line.
#include <fmt/format.h>

#include "app/kit/view_parts.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/settings/view.hpp"
#include "base/utf8.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/metrics.hpp"
#include "ui/palette.hpp"
#include "ui/text_keys/settings.hpp"
#include "ui/text_keys/shared.hpp"
#include "ui/text_keys/ui.hpp"
#include "ui/text_lookup.hpp"

namespace veknative::app::settings_view {

std::optional<StoragePresetWords> storage_preset_words(std::string_view id) {
  namespace key = ui::text_key;
  struct Row {
    std::string_view id;
    StoragePresetWords words;
  };
  static constexpr Row kRows[] = {
      {"aliyun-oss", {key::AliyunOSS, key::S3CompatibleVirtualHost}},
      {"tencent-cos", {key::TencentCloudCOS, key::COSSupportsS3Protocol}},
      {"huawei-obs", {key::HuaweiCloudOBS, key::OBSExposesS3Compatible}},
      {"volcengine-tos", {key::VolcengineTOS, key::UseTosS3Region}},
      {"qiniu-kodo", {key::QiniuKodo, key::QiniusS3GatewayDefaults}},
      {"baidu-bos", {key::BaiduCloudBOS, key::BOSExposesS3Compatible}},
      {"jdcloud-oss", {key::JDCloudOSS, key::JDCloudOSSS3}},
      {"aws-s3", {key::AmazonS3, key::StandardAWSS3Use}},
      {"cloudflare-r2", {key::CloudflareR2, key::ReplaceAccountIdWith}},
      {"minio", {key::MinIOSelfHostedS3, key::AnyS3CompatibleGateway}},
  };
  for (const Row& row : kRows)
    if (row.id == id) return row.words;
  return std::nullopt;
}

namespace cloud_parts {

namespace tk = toolkit;
using cloud::CloudFormField;
using cloud::CloudFormMessage;
using tk::Align;
using tk::Element;
using tk::Length;
using ui::UiTextKey;
namespace text_key = ui::text_key;
using Tag = CloudFormMessage::Tag;
using Kind = cloud::CloudFormStatusKind;

Message cloud_msg(Tag tag, std::uint8_t byte = 0, std::string text = {}, std::string region = {}) {
  return msg::CloudSettingsEvent(CloudFormMessage{tag, byte, std::move(text), std::move(region)});
}

constexpr UiTextKey kProblemTexts[] = {
    text_key::Required,
    text_key::MustHttpSURL,
    text_key::MustNotUsePort,
    text_key::MustNotContainSlashes,
    text_key::MustRelativeWithoutOr,
    text_key::MustPositiveNumber,
    text_key::OnlyPUTSupported,
    text_key::MustContainKey,
    text_key::MustNameValueEntries,
};
constexpr UiTextKey kFieldNames[] = {
    text_key::MaxFileSizeSettingsWord,
    text_key::S3Endpoint,
    text_key::S3Region,
    text_key::S3Bucket,
    text_key::S3AccessKeyId,
    text_key::S3SecretAccessKey,
    text_key::S3KeyPrefix,
    text_key::S3PublicBaseURL,
    text_key::WebDAVBaseURL,
    text_key::WebDAVUserName,
    text_key::WebDAVPassword,
    text_key::WebDAVPublicBaseURL,
    text_key::HTTPUploadURL,
    text_key::HTTPMethod,
    text_key::HTTPHeaders,
    text_key::HTTPDownloadURL,
};

// Shown in an empty field.
constexpr const char* kPlaceholders[] = {
    "",
    "https://s3.us-east-1.amazonaws.com",
    "us-east-1",
    "my-bucket",
    "AKIA…",
    "••••••••",
    "vek-artifacts/",
    "https://cdn.example.com/vek",
    "https://dav.example.com/remote.php/dav/files/me/vek-artifacts/",
    "me",
    "••••••••",
    "https://cdn.example.com/vek",
    "https://upload.example.com/{key}",
    "PUT",
    "Authorization: Bearer …",
    "https://cdn.example.com/{key}",
};

tk::InputStyleFn field_style(const ui::Palette& p) {
  return [p](const tk::Theme&, tk::InputStatus s) {
    tk::InputStyle st;
    st.background = p.sunken;
    st.border = tk::Border::rounded(7).with(s == tk::InputStatus::Hovered ? p.faint : p.border, 1);
    if (tk::is_focused(s)) st.border = tk::Border::rounded(7).with(p.accent, 1.5f);
    st.placeholder = p.faint;
    st.value = p.text;
    st.selection = p.accent.scale_alpha(ui::kEditorSelectionAlpha);
    st.icon = p.faint;
    return st;
  };
}

Element input_for(const cloud::CloudSettingsPage& page, const ui::Palette& p, std::size_t field,
                  std::string placeholder, float size, Length width) {
  const auto index = static_cast<std::uint8_t>(field);
  auto in = tk::text_input(std::move(placeholder), page.form.texts[field])
                .id("cloud-field-" + std::to_string(field))
                .on_input([index](std::string t) { return root::M(cloud_msg(Tag::SetField, index, std::move(t))); })
                .size(size)
                .padding(tk::Padding(7))
                .width(width)
                .style(field_style(p));
  if (cloud::cloud_field_secret(field) && !page.show_secrets) in.secure();
  return in;
}

// A labelled cell of a field grid: the label 4 px above its control.
Element cell(const ui::Palette& p, std::string title, Element control) {
  return tk::column({label(std::move(title), 10, p.muted).width(Length::fill()), std::move(control)})
      .spacing(4)
      .width(Length::fill());
}

Element field_cell(const cloud::CloudSettingsPage& page, const ui::Palette& p, ui::UiLanguage language, UiTextKey title,
                   CloudFormField f) {
  const auto field = static_cast<std::size_t>(f);
  return cell(p, root::T(language, title), input_for(page, p, field, kPlaceholders[field], 11, Length::fill()));
}

// Cells two to a row, 12 px apart, rows 10 px apart.
Element grid(std::vector<Element> cells) {
  tk::Flex rows = tk::column().spacing(10).width(Length::fill());
  for (std::size_t i = 0; i + 1 < cells.size(); i += 2)
    rows.push(tk::row({std::move(cells[i]), std::move(cells[i + 1])}).spacing(12).width(Length::fill()));
  return rows;
}

Element hint(const ui::Palette& p, std::string text) {
  return label(std::move(text), 10, p.muted).width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph);
}

// A choice among a few entries, drawn as small buttons with the current one selected.
Element chip(const ui::Palette& p, std::string text, bool selected, float size, tk::Padding padding,
             std::optional<Message> message) {
  const ui::Palette pal = p;
  auto b = tk::button(label(std::move(text), size, selected ? p.accent : p.text_soft).wrapping(tk::Wrapping::None))
               .padding(padding)
               .style([pal, selected](const tk::Theme&, tk::ButtonStatus st) {
                 tk::ButtonStyle s;
                 if (selected) {
                   s.background = pal.accent.with_alpha(ui::kTintFillAlpha);
                   s.border = tk::Border::rounded(7).with(pal.accent.with_alpha(ui::kStrongBorderAlpha), 1);
                 } else {
                   s.background = st == tk::ButtonStatus::Hovered ? pal.hover : pal.sunken;
                   s.border = tk::Border::rounded(7).with(pal.border, 1);
                 }
                 s.text_color = selected ? pal.accent : pal.text_soft;
                 return s;
               });
  if (message) b.on_press(root::M(std::move(*message)));
  return b;
}

Element section_line(const ui::Palette& p, std::string title, std::optional<std::string> description, Element control) {
  tk::Flex col = tk::column({tk::row({label(std::move(title), 12.5f, p.text).wrapping(tk::Wrapping::None),
                                      tk::horizontal_space(), std::move(control)})
                                 .spacing(12)
                                 .align_items(Align::Centre)
                                 .width(Length::fill())})
                     .spacing(4)
                     .width(Length::fill());
  if (description)
    col.push(label(std::move(*description), 10.5f, p.muted).width(Length::fill()).wrapping(tk::Wrapping::WordOrGlyph));
  return col;
}

std::vector<Element> s3_sections(const cloud::CloudSettingsPage& page, const ui::Palette& p, ui::UiLanguage language) {
  const auto match = cloud::cloud_form_match_preset(page.form);
  tk::WrapRow presets = tk::wrap_row().spacing(4).line_spacing(4).width(Length::fill());
  for (const auto& preset : cloud::storage_presets()) {
    const bool on = match && match->preset == &preset;
    const auto words = storage_preset_words(preset.id);
    presets.push(chip(p, words ? root::T(language, words->label) : std::string(preset.id), on, 11, tk::Padding(5, 7),
                      on ? std::nullopt : std::optional(cloud_msg(Tag::ApplyPreset, 0, std::string(preset.id)))));
  }
  Element left = cell(p, root::T(language, text_key::ServicePreset),
                      tk::column({match ? Element(tk::space(Length::fixed(0), Length::fixed(0)))
                                        : Element(label(root::T(language, text_key::CustomTypeManually), 10, p.faint)),
                                  Element(presets)})
                          .spacing(4)
                          .width(Length::fill()));
  Element right = [&]() -> Element {
    if (!match)
      return cell(p, root::T(language, text_key::Region),
                  hint(p, root::T(language, text_key::PickProviderFirstEndpoint)));
    tk::WrapRow regions = tk::wrap_row().spacing(4).line_spacing(4).width(Length::fill());
    for (const auto& region : match->preset->regions) {
      const bool on = match->region == &region;
      regions.push(chip(p, std::string(region.id), on, 11, tk::Padding(5, 7),
                        on ? std::nullopt
                           : std::optional(cloud_msg(Tag::ApplyPresetRegion, 0, std::string(match->preset->id),
                                                     std::string(region.id)))));
    }
    return cell(p, root::T(language, text_key::Region), regions);
  }();
  Element choice = tk::row({std::move(left), std::move(right)}).spacing(12).width(Length::fill());
  const auto matched_words = match ? storage_preset_words(match->preset->id) : std::nullopt;
  Element preset_hint = hint(
      p, matched_words ? root::T(language, matched_words->hint) : root::T(language, text_key::PickPresetFillGateway));
  Element path_style = cell(p, root::T(language, text_key::PathStyleURLs),
                            toggle(p, page.form.path_style, cloud_msg(Tag::TogglePathStyle)));
  Element fields =
      grid({field_cell(page, p, language, text_key::Endpoint, CloudFormField::S3Endpoint),
            field_cell(page, p, language, text_key::RegionSettings, CloudFormField::S3Region),
            field_cell(page, p, language, text_key::Bucket, CloudFormField::S3Bucket),
            field_cell(page, p, language, text_key::AccessKeyId, CloudFormField::S3AccessKeyId),
            field_cell(page, p, language, text_key::SecretAccessKey, CloudFormField::S3SecretAccessKey),
            field_cell(page, p, language, text_key::KeyPrefix, CloudFormField::S3Prefix),
            field_cell(page, p, language, text_key::PublicBaseURLOptional, CloudFormField::S3PublicBaseUrl),
            std::move(path_style)});
  return {std::move(choice), std::move(preset_hint), std::move(fields)};
}

std::vector<Element> webdav_sections(const cloud::CloudSettingsPage& page, const ui::Palette& p,
                                     ui::UiLanguage language) {
  return {hint(p, root::T(language, text_key::PresetsCoverS3CompatibleStorageOnlyFillWebDAV)),
          grid({field_cell(page, p, language, text_key::BaseURLSettings, CloudFormField::WebDavBaseUrl),
                field_cell(page, p, language, text_key::UserName, CloudFormField::WebDavUsername),
                field_cell(page, p, language, text_key::PasswordShared, CloudFormField::WebDavPassword),
                field_cell(page, p, language, text_key::PublicBaseURLOptional, CloudFormField::WebDavPublicBaseUrl)})};
}

std::vector<Element> http_sections(const cloud::CloudSettingsPage& page, const ui::Palette& p,
                                   ui::UiLanguage language) {
  return {hint(p, root::T(language, text_key::PresetsCoverS3CompatibleStorageOnlyFillHTTP)),
          grid({field_cell(page, p, language, text_key::UploadURLTemplate, CloudFormField::HttpUploadUrl),
                field_cell(page, p, language, text_key::DownloadURLTemplate, CloudFormField::HttpDownloadUrl),
                field_cell(page, p, language, text_key::Method, CloudFormField::HttpMethod),
                field_cell(page, p, language, text_key::Headers, CloudFormField::HttpHeaders)})};
}

Element secondary_button(const ui::Palette& p, std::string text, std::optional<Message> message, bool inert = false) {
  const ui::Palette pal = p;
  auto b = tk::button(label(std::move(text), 11.5f, inert ? p.muted : p.text_soft).wrapping(tk::Wrapping::None))
               .padding({5, 10})
               .style([pal, inert](const tk::Theme&, tk::ButtonStatus st) {
                 tk::ButtonStyle s;
                 const bool lit = !inert && (st == tk::ButtonStatus::Hovered || st == tk::ButtonStatus::Pressed);
                 s.background = lit ? pal.sunken : pal.surface;
                 s.border = tk::Border::rounded(7).with(pal.border, 1);
                 s.text_color = inert ? pal.muted : pal.text_soft;
                 return s;
               });
  if (message) b.on_press(root::M(std::move(*message)));
  return b;
}

struct StatusLine {
  std::string text;
  tk::Color colour;
};

StatusLine status_line(const cloud::CloudSettingsPage& page, const ui::Palette& p, ui::UiLanguage language) {
  const auto& st = page.status;
  switch (st.kind) {
    case Kind::NotConfigured: return {root::T(language, text_key::NotConfiguredYetSave), p.muted};
    case Kind::NoFile: return {root::T(language, text_key::NoConfigurationFileYet), p.muted};
    case Kind::Loaded: {
      std::string text = root::T(language, text_key::LoadedSavedConfiguration);
      const std::string path = page.config_path.string();
      if (base::utf8_valid(path)) text += path;
      return {std::move(text), p.muted};
    }
    case Kind::Saved: return {root::T(language, text_key::SavedHostPluginReads), p.green};
    case Kind::LoadFailed: return {root::T(language, text_key::CannotReadCloudStorage) + " " + st.text, p.red};
    case Kind::SaveFailed: return {root::T(language, text_key::CannotSaveCloudStorage) + " " + st.text, p.red};
    case Kind::Invalid: {
      std::string text = root::T(language, text_key::FixBeforeSaving) + " ";
      for (std::size_t i = 0; i < st.issues.size() && i < 3; ++i) {
        if (i > 0) text += root::T(language, text_key::ListSeparator);
        text += cloud_form_issue_text(language, st.issues[i]);
      }
      return {std::move(text), p.red};
    }
    case Kind::Testing: return {root::T(language, text_key::TestingProviderThroughHost), p.accent};
    case Kind::TestPassed: return {root::T(language, text_key::ConnectedSettings) + " · " + st.text, p.green};
    case Kind::TestFailed: return {root::T(language, text_key::ConnectionTestFailed) + ": " + st.text, p.red};
    case Kind::HostMissing: return {root::T(language, text_key::StartHostFromApp), p.amber};
  }
  return {{}, p.muted};
}

}  // namespace cloud_parts

std::string cloud_form_issue_text(ui::UiLanguage language, const cloud::CloudFormIssue& issue) {
  using namespace cloud_parts;
  const auto problem = static_cast<std::size_t>(issue.problem);
  const std::size_t field = issue.field < cloud::kCloudFormFields ? issue.field : 0;
  if (problem >= std::size(kProblemTexts)) return root::T(language, kFieldNames[field]);
  return root::T(language, kFieldNames[field]) + " " + root::T(language, kProblemTexts[problem]);
}

toolkit::Element cloud_storage_page(const SettingsView& app, const ui::Palette& p) {
  using namespace cloud_parts;
  const ui::UiLanguage language = app.ui_language;
  const auto& page = app.settings.cloud_page;
  std::vector<Element> sections;

  sections.push_back(section_line(p, root::T(language, text_key::EnableCloudTransfer),
                                  root::T(language, text_key::PhonesUploadSessionBuild),
                                  toggle(p, page.form.enabled, cloud_msg(Tag::ToggleEnabled))));

  tk::Flex providers = tk::row().spacing(4);
  const UiTextKey provider_names[] = {text_key::S3Compatible, text_key::WebDAV, text_key::HTTPPUT};
  for (std::uint8_t n = 0; n < 3; ++n) {
    const bool on = page.form.provider == n;
    providers.push(chip(p, root::T(language, provider_names[n]), on, 11, tk::Padding(5, 10),
                        on ? std::nullopt : std::optional(cloud_msg(Tag::SetProvider, n))));
  }
  sections.push_back(section_line(p, root::T(language, text_key::ProviderSettings), std::nullopt, providers));

  auto fields = page.form.provider == 1   ? webdav_sections(page, p, language)
                : page.form.provider == 2 ? http_sections(page, p, language)
                                          : s3_sections(page, p, language);
  for (auto& e : fields) sections.push_back(std::move(e));

  Element size =
      tk::row({input_for(page, p, 0, root::T(language, text_key::ParallelismPlaceholder), 11.5f, Length::fixed(90)),
               label(root::T(language, text_key::GiB), 10.5f, p.muted).wrapping(tk::Wrapping::None)})
          .spacing(6)
          .align_items(Align::Centre);
  sections.push_back(section_line(p, root::T(language, text_key::MaxFileSizeSettings),
                                  root::T(language, text_key::GiBPerUploadedArtifact), size));

  tk::Flex actions = tk::row().spacing(8).align_items(Align::Centre).width(Length::fill());
  actions.push(secondary_button(p, root::T(language, page.show_secrets ? text_key::HideSecrets : text_key::ShowSecrets),
                                cloud_msg(Tag::ToggleSecrets)));
  actions.push(tk::horizontal_space());
  if (page.testing) {
    actions.push(label(root::T(language, text_key::TestingSettings), 10.5f, p.accent).wrapping(tk::Wrapping::None));
  } else if (!app.host_linked) {
    actions.push(secondary_button(p, root::T(language, text_key::TestConnection), std::nullopt, true));
  } else {
    actions.push(secondary_button(p, root::T(language, text_key::TestConnection), cloud_msg(Tag::Test)));
  }
  actions.push(secondary_button(p, root::T(language, text_key::Reload), cloud_msg(Tag::Reload)));
  actions.push(primary_button(p, root::T(language, text_key::Save), cloud_msg(Tag::Save)));
  sections.push_back(actions);

  auto status = status_line(page, p, language);
  sections.push_back(
      tk::row({ui::icon(page.status.failed() ? ui::IconKind::Info : ui::IconKind::Check, 11, status.colour),
               label(std::move(status.text), 10.5f, status.colour)
                   .width(Length::fill())
                   .wrapping(tk::Wrapping::WordOrGlyph)})
          .spacing(6)
          .align_items(Align::Start)
          .width(Length::fill()));
  sections.push_back(label(root::T(language, text_key::CredentialsStayInLocal), 9.5f, p.muted)
                         .width(Length::fill())
                         .wrapping(tk::Wrapping::WordOrGlyph));

  tk::BoxStyle line;
  line.background = p.divider;
  tk::Flex column = tk::column().spacing(12).width(Length::fill());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (i > 0)
      column.push(tk::container(tk::space(Length::fill(), Length::fixed(1)))
                      .width(Length::fill())
                      .height(Length::fixed(1))
                      .style(line));
    column.push(std::move(sections[i]));
  }
  tk::BoxStyle card;
  card.background = p.hover;
  card.border = tk::Border::rounded(ui::kCardRadius).with(p.divider, 1);
  return tk::container(column).width(Length::fill()).padding(12).style(card);
}

}  // namespace veknative::app::settings_view
