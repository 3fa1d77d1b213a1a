// The cloud storage page in a running App: start-up reads cloud-storage.json, the connection
// test goes to the Host client or stops at HostMissing, the Host's answer ends it; the page's
// controls send the form's messages; pictures of every provider and status in both languages and
// appearances under artefacts/cloud_page.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/settings/messages.hpp"
#include "app/settings/state.hpp"
#include "app/settings/view.hpp"
#include "app_harness.hpp"
#include "host/test_support.hpp"
#include "ui/palette.hpp"
#include "ui/texts.hpp"
#include "view_probe.hpp"

namespace veknative::app {
namespace {

using cloud::CloudFormField;
using cloud::CloudFormMessage;
using cloud::CloudFormStatusKind;
using Tag = CloudFormMessage::Tag;
namespace fs = std::filesystem;

constexpr const char* kSecret = "page-secret-7Qx2";

const char* kSavedConfig = R"({
  "version": 1,
  "enabled": true,
  "provider": "s3",
  "s3": {"endpoint": "https://s3.eu-west-1.amazonaws.com", "region": "eu-west-1", "bucket": "builds",
         "accessKeyId": "AKIDPAGE", "secretAccessKey": "page-secret-7Qx2", "pathStyle": false}
})";

Message cloud(Tag tag, std::uint8_t byte = 0, std::string text = {}, std::string region = {}) {
  return msg::CloudSettingsEvent(CloudFormMessage{tag, byte, std::move(text), std::move(region)});
}

testing::HarnessOptions with_saved_file(bool host_link) {
  auto o = testing::english();
  o.host_link = host_link;
  o.prepare_root = [](const fs::path& root) { vektest::write_file(root / "cloud-storage.json", kSavedConfig); };
  return o;
}

TEST(CloudStoragePage, StartUpLoadsAndTheTestTravelsToTheHost) {
  testing::Harness h(with_saved_file(true));
  auto& page = h.app().settings.cloud_page;
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::Loaded);
  EXPECT_EQ(page.config_path, h.root() / "cloud-storage.json");
  EXPECT_EQ(page.form.text(CloudFormField::S3Bucket), "builds");
  EXPECT_FALSE(page.form.path_style);
  (void)h.take_commands();

  h.deliver(cloud(Tag::SetField, static_cast<std::uint8_t>(CloudFormField::S3Bucket), " nightly "));
  h.deliver(cloud(Tag::Test));
  EXPECT_TRUE(page.testing);
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::Testing);
  auto commands = h.take_commands();
  ASSERT_EQ(commands.size(), 1u);
  const auto* test = std::get_if<protocol::cmd::TestCloudArtifact>(&commands[0]);
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->config["s3"]["bucket"], "nightly");
  EXPECT_EQ(test->config["s3"]["secretAccessKey"], kSecret);
  EXPECT_EQ(test->config["version"], 1);

  h.inject(protocol::ev::CloudArtifactTested{true, "wrote vek-artifacts/probe"});
  h.tick();
  EXPECT_FALSE(page.testing);
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::TestPassed);
  EXPECT_EQ(page.status.text, "wrote vek-artifacts/probe");
  EXPECT_EQ(h.app().session_model.status_line, "cloud provider probe: wrote vek-artifacts/probe");

  h.inject(protocol::ev::CloudArtifactTested{false, "HTTP 403: SignatureDoesNotMatch"});
  h.tick();
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::TestFailed);
  EXPECT_EQ(h.app().session_model.status_line, "cloud provider probe failed: HTTP 403: SignatureDoesNotMatch");

  // Edits never touch the status; Save writes the tidied form.
  h.deliver(cloud(Tag::ToggleSecrets));
  h.deliver(cloud(Tag::SetProvider, 7));
  EXPECT_TRUE(page.show_secrets);
  EXPECT_EQ(page.form.provider, 0) << "an unknown provider byte is ignored";
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::TestFailed);
  h.deliver(cloud(Tag::Save));
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::Saved);
  EXPECT_EQ(page.form.text(CloudFormField::S3Bucket), "nightly");
  EXPECT_NE(vektest::read_text(h.root() / "cloud-storage.json").find("\"bucket\": \"nightly\""), std::string::npos);
}

TEST(CloudStoragePage, WithoutAHostClientTheTestStopsAtHostMissing) {
  testing::Harness h(with_saved_file(false));
  auto& page = h.app().settings.cloud_page;
  h.deliver(cloud(Tag::Test));
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::HostMissing);
  EXPECT_FALSE(page.testing);
  // A form that fails its checks is Invalid before the Host is even asked.
  h.deliver(cloud(Tag::SetField, static_cast<std::uint8_t>(CloudFormField::S3Endpoint), "ftp://x"));
  h.deliver(cloud(Tag::Test));
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::Invalid);
  EXPECT_EQ(page.status.issues.size(), 1u);
  // Reload brings back the file's texts.
  h.deliver(cloud(Tag::Reload));
  EXPECT_EQ(page.status.kind, CloudFormStatusKind::Loaded);
  EXPECT_EQ(page.form.text(CloudFormField::S3Endpoint), "https://s3.eu-west-1.amazonaws.com");
}

TEST(CloudStoragePage, IssueTexts) {
  using cloud::CloudFormProblem;
  const cloud::CloudFormIssue bucket{CloudFormProblem::Required, 3};
  EXPECT_EQ(settings_view::cloud_form_issue_text(ui::UiLanguage::English, bucket), "S3 bucket is required");
  EXPECT_EQ(settings_view::cloud_form_issue_text(ui::UiLanguage::Chinese, bucket), "S3 bucket 必填");
  EXPECT_EQ(settings_view::cloud_form_issue_text(ui::UiLanguage::English, {CloudFormProblem::NoKeyPlaceholder, 12}),
            "HTTP upload URL must contain `{key}`");
}

// The distinct cloud form messages that presses over the settings window publish.
std::vector<CloudFormMessage> controls(App& a) {
  testing::ViewProbe probe(view_settings(a), a.window_size, ui::app_theme(a.appearance));
  std::vector<CloudFormMessage> seen;
  for (float y = 120; y < a.window_size.height; y += 6) {
    for (float x = 240; x < 1040; x += 10) {
      for (auto& m : probe.press(x, y)) {
        if (m.kind() != kind::CloudSettingsEvent) continue;
        auto c = m.get<kind::CloudSettingsEvent>();
        if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
      }
    }
  }
  return seen;
}

bool has(const std::vector<CloudFormMessage>& all, Tag tag, std::string text = {}, std::uint8_t byte = 0) {
  for (const auto& m : all)
    if (m.tag == tag && m.text == text && m.byte == byte) return true;
  return false;
}

// Every preset the form offers has its name and hint in both languages.
TEST(CloudStoragePage, PresetsReadInBothLanguages) {
  for (const auto& preset : cloud::storage_presets()) {
    const auto words = settings_view::storage_preset_words(preset.id);
    ASSERT_TRUE(words) << preset.id;
    for (auto language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      EXPECT_FALSE(ui::ui_text(language, words->label).empty()) << preset.id;
      EXPECT_FALSE(ui::ui_text(language, words->hint).empty()) << preset.id;
    }
  }
  EXPECT_FALSE(settings_view::storage_preset_words("no-such-preset"));
  const auto aliyun = settings_view::storage_preset_words("aliyun-oss");
  ASSERT_TRUE(aliyun);
  EXPECT_EQ(ui::ui_text(ui::UiLanguage::English, aliyun->label), "Aliyun OSS");
  EXPECT_EQ(ui::ui_text(ui::UiLanguage::Chinese, aliyun->label), "阿里云 OSS");
  const auto r2 = settings_view::storage_preset_words("cloudflare-r2");
  ASSERT_TRUE(r2);
  EXPECT_EQ(ui::ui_text(ui::UiLanguage::English, r2->hint), "Replace <account-id> with the R2 account id; region stays auto.");
  EXPECT_EQ(ui::ui_text(ui::UiLanguage::Chinese, r2->hint), "把 <account-id> 换成 R2 账户 ID；region 保持 auto。");
}

TEST(CloudStoragePage, ControlsFollowTheState) {
  testing::gui();
  testing::Harness h(testing::english());
  App& a = h.app();
  a.window_size = {1180, 1500};
  a.settings.settings_section = 1;
  auto& page = a.settings.cloud_page;

  auto all = controls(a);
  EXPECT_TRUE(has(all, Tag::ToggleEnabled));
  EXPECT_TRUE(has(all, Tag::SetProvider, {}, 1));
  EXPECT_TRUE(has(all, Tag::SetProvider, {}, 2));
  EXPECT_FALSE(has(all, Tag::SetProvider, {}, 0)) << "the current provider sends nothing";
  for (const auto& preset : cloud::storage_presets()) EXPECT_TRUE(has(all, Tag::ApplyPreset, std::string(preset.id))) << preset.id;
  EXPECT_TRUE(has(all, Tag::TogglePathStyle));
  EXPECT_TRUE(has(all, Tag::Test)) << "the harness App holds a Host client";
  EXPECT_TRUE(has(all, Tag::Reload));
  EXPECT_TRUE(has(all, Tag::Save));
  EXPECT_TRUE(has(all, Tag::ToggleSecrets));

  // A matched preset offers its regions; a test under way offers no test button.
  cloud::cloud_form_apply_preset(page.form, "aws-s3");
  page.testing = true;
  all = controls(a);
  EXPECT_FALSE(has(all, Tag::ApplyPreset, "aws-s3"));
  for (const char* r : {"us-west-2", "eu-west-1", "ap-southeast-2"}) {
    bool found = false;
    for (const auto& m : all) found = found || (m.tag == Tag::ApplyPresetRegion && m.text == "aws-s3" && m.region == r);
    EXPECT_TRUE(found) << r;
  }
  EXPECT_FALSE(has(all, Tag::Test));
  EXPECT_TRUE(has(all, Tag::Save)) << "Save stays offered during a test";

  page.testing = false;
  page.form.provider = 2;
  all = controls(a);
  EXPECT_FALSE(has(all, Tag::ApplyPreset, "minio"));
}

TEST(CloudStoragePage, NoTestButtonWithoutAHostClient) {
  testing::gui();
  auto o = testing::english();
  o.host_link = false;
  testing::Harness h(o);
  App& a = h.app();
  a.window_size = {1180, 1500};
  a.settings.settings_section = 1;
  auto all = controls(a);
  EXPECT_FALSE(has(all, Tag::Test));
  EXPECT_TRUE(has(all, Tag::Reload));
}

TEST(CloudStoragePage, PicturesOfEveryProviderAndStatus) {
  testing::gui();
  testing::Harness h(testing::english());
  App& a = h.app();
  a.window_size = {1180, 980};
  a.settings.settings_section = 1;
  auto& page = a.settings.cloud_page;
  using cloud::CloudFormIssue;
  using cloud::CloudFormProblem;
  struct Shot {
    const char* name;
    std::function<void()> set;
  };
  const Shot shots[] = {
      {"s3_defaults", [&] { page.status = {CloudFormStatusKind::NoFile, {}, {}}; }},
      {"s3_preset_invalid",
       [&] {
         cloud::cloud_form_apply_preset_region(page.form, "aliyun-oss", "cn-shanghai");
         page.form.texts[5] = kSecret;
         page.show_secrets = true;
         page.status = {CloudFormStatusKind::Invalid, {},
                        {{CloudFormProblem::Required, 3}, {CloudFormProblem::Required, 4}, {CloudFormProblem::BadPrefix, 6},
                         {CloudFormProblem::BadSize, 0}}};
       }},
      {"webdav_testing",
       [&] {
         page.form.provider = 1;
         page.form.texts[8] = "https://dav.example.com/remote.php/dav/files/me/";
         page.form.texts[10] = kSecret;
         page.show_secrets = false;
         page.testing = true;
         page.status = {CloudFormStatusKind::Testing, {}, {}};
       }},
      {"http_failed",
       [&] {
         page.form.provider = 2;
         page.form.texts[12] = "https://upload.example.com/{key}";
         page.form.texts[14] = std::string("Authorization: Bearer ") + kSecret;
         page.testing = false;
         page.status = {CloudFormStatusKind::TestFailed, "HTTP 500: upstream failed", {}};
       }},
  };
  for (const auto& shot : shots) {
    shot.set();
    for (ui::UiLanguage language : {ui::UiLanguage::English, ui::UiLanguage::Chinese}) {
      a.ui_language = language == ui::UiLanguage::Chinese ? UiLanguage::Chinese : UiLanguage::English;
      for (int appearance : {1, 0}) {
        a.appearance = static_cast<std::uint8_t>(appearance);
        const std::string file = std::string(shot.name) + (language == ui::UiLanguage::Chinese ? "_zh" : "_en") + (appearance == 1 ? "_light" : "_dark");
        QImage image = testing::save_artefact(view_settings(a), {1040, 940}, appearance, "cloud_page", file, 1);
        EXPECT_FALSE(image.isNull()) << file;
      }
    }
  }
}

}  // namespace
}  // namespace veknative::app
