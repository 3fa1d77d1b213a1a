// The text catalogues of the configuration root's "i18n" folder: read by the strict reader, and
// looked up by namespace, language and key with the English fallback.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app.hpp"
#include "app_harness.hpp"

namespace veknative::app {
namespace tickets_catalog_test {

void put(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(TextCatalog, StrictFilesAndTheLookupWithItsFallback) {
  testing::TempRoot root;
  auto i18n = root.path() / "i18n";
  put(i18n / "tools" / "en.json", R"({"namespace":null,"strings":{"meta.title":"Tools","meta.description":"All"}})");
  put(i18n / "tools" / "ZH.json", R"({"strings":{"meta.title":"工具","meta.title":"工具箱"}})");
  put(i18n / "tools" / "zh-CN.json", R"(["s", "tools", "", {"meta.description":"地区"}])");
  TranslationRegistry reg;
  auto loaded = load_translation_catalogs(reg, i18n);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(localized_meta_text(reg, "tools", "meta.title"), "Tools");
  reg.chinese = true;
  EXPECT_EQ(localized_meta_text(reg, "tools", "meta.title"), "工具箱");  // inside the texts the last wins
  EXPECT_EQ(localized_meta_text(reg, "tools", "meta.description"), "All");  // zh-cn is never asked
  EXPECT_EQ(localized_meta_text(reg, "other", "meta.title"), std::nullopt);

  // Each bad file ends the loading with its reason.
  struct Bad {
    const char* body;
    const char* reason;
  };
  for (auto bad : {Bad{R"({"strings":{"a":1}})", "invalid type: integer `1`, expected a string"},
                   Bad{R"({"locale":"zh","locale":"en"})", "duplicate field `locale`"},
                   Bad{R"({"locale":"   "})", " is not a BCP 47-style locale tag"},
                   Bad{R"({"locale":null})", "invalid type: null"},
                   Bad{R"({"strings":null})", "invalid type: null"}}) {
    testing::TempRoot r;
    put(r.path() / "ns" / "a.json", bad.body);
    TranslationRegistry fresh;
    auto res = load_translation_catalogs(fresh, r.path());
    ASSERT_FALSE(res.ok()) << bad.body;
    EXPECT_NE(res.error().find(bad.reason), std::string::npos) << res.error();
  }
}

}  // namespace tickets_catalog_test
}  // namespace veknative::app
