// The typed settings form: field texts from a namespace value, and edited texts back into it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/settings_form.hpp"

namespace veknative::model {
namespace {

using nlohmann::json;
using Kind = vek::wire::SchemaFieldKind;

SettingsFieldSpec field(std::string path, Kind kind) { return {std::move(path), std::move(kind)}; }
Kind number(std::optional<double> min = {}, std::optional<double> max = {}) { return {Kind::Number{min, max}}; }
Kind choice(std::vector<std::string> options) { return {Kind::Choice{std::move(options)}}; }
const Kind kBool{Kind::Boolean{}};
const Kind kText{Kind::Text{}};
const Kind kList{Kind::TextList{}};

TEST(SettingsFormFieldText, RendersByKindAndLeavesMismatchesEmpty) {
  const json value = json::parse(R"({"n": 5, "f": 2.50, "big": 1e21, "tiny": 1e-7, "on": true, "name": "x",
                                     "mode": "read", "tags": ["a", 3, "b"], "deep": {"x": {"y": "z"}}})");
  struct Case {
    SettingsFieldSpec field;
    std::string text;
  };
  const std::vector<Case> cases = {
      {field("n", number()), "5"},
      {field("f", number()), "2.5"},
      {field("big", number()), "1000000000000000000000"},
      {field("tiny", number()), "0.0000001"},
      {field("on", kBool), "true"},
      {field("name", kText), "x"},
      {field("mode", choice({"read", "write"})), "read"},
      {field("tags", kList), "a, b"},
      {field("deep.x.y", kText), "z"},
      // A value of another type than the field's kind, or a path that leads nowhere.
      {field("n", kText), ""},
      {field("name", number()), ""},
      {field("on", kText), ""},
      {field("tags", kText), ""},
      {field("name.more", kText), ""},
      {field("missing", kBool), ""},
      {field("deep..x", kText), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field.path);
    EXPECT_EQ(settings_form_field_text(value, c.field), c.text);
  }
  EXPECT_EQ(settings_form_field_text(json(42), field("n", number())), "");
}

TEST(SettingsFormEdits, ConvertEachKindAndBuildTheMissingObjects) {
  const std::vector<SettingsFieldSpec> fields = {
      field("limits.maxGuests", number()), field("ratio", number()), field("on", kBool),
      field("label", kText), field("mode", choice({"read", "write"})), field("tags", kList),
      field("huge", number()), field("gone", number()),
  };
  const std::vector<SettingsFormEdit> edits = {
      {"limits.maxGuests", "4"}, {"ratio", " 12 "}, {"on", " true "}, {"label", "  keep spaces "},
      {"mode", " write"}, {"tags", "a, ,b,"}, {"huge", "1e400"}, {"gone", "-INFINITY"},
      {"not.a.field", "x"},
  };
  auto out = apply_settings_form_edits(json::parse(R"({"other": 1})"), fields, edits);
  ASSERT_TRUE(out) << out.error().field;
  EXPECT_EQ(*out, json::parse(R"({"other": 1, "limits": {"maxGuests": 4.0}, "ratio": 12.0, "on": true,
                                  "label": "  keep spaces ", "mode": "write", "tags": ["a", "b"],
                                  "huge": null, "gone": null})"));
  EXPECT_TRUE((*out)["limits"]["maxGuests"].is_number_float());

  // A value that is not an object is replaced by one holding only the edited fields; an empty
  // list text gives an empty list.
  auto replaced = apply_settings_form_edits(json("text"), fields, std::vector<SettingsFormEdit>{{"tags", "  "}});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(*replaced, json::parse(R"({"tags": []})"));
  auto untouched = apply_settings_form_edits(json::parse(R"({"a": 1})"), fields,
                                             std::vector<SettingsFormEdit>{{"zzz", "1"}});
  EXPECT_EQ(*untouched, json::parse(R"({"a": 1})"));
}

TEST(SettingsFormEdits, TheFirstMisfitEndsItWithItsText) {
  const std::vector<SettingsFieldSpec> fields = {
      field("n", number(1, 10)), field("on", kBool), field("role", choice({"read", "write"})),
      field("a.b", number()), field("", kText),
  };
  using P = SettingsFormProblem;
  using K = P::Kind;
  struct Case {
    json value;
    SettingsFormEdit edit;
    P problem;
  };
  const std::vector<Case> cases = {
      {json::object(), {"n", "12abc "}, {K::NotANumber, "n", R"("12abc ")", ""}},
      {json::object(), {"n", ""}, {K::NotANumber, "n", R"("")", ""}},
      {json::object(), {"n", "1.5.2"}, {K::NotANumber, "n", R"("1.5.2")", ""}},
      {json::object(), {"n", "nan(1)"}, {K::NotANumber, "n", R"x("nan(1)")x", ""}},
      {json::object(), {"n", "0x10"}, {K::NotANumber, "n", R"("0x10")", ""}},
      {json::object(), {"n", "0.5"}, {K::BelowMinimum, "n", "", "1"}},
      {json::object(), {"n", "-inf"}, {K::BelowMinimum, "n", "", "1"}},
      {json::object(), {"n", "10.25"}, {K::AboveMaximum, "n", "", "10"}},
      {json::object(), {"on", "True"}, {K::NotTrueOrFalse, "on", R"("True")", ""}},
      {json::object(), {"on", " yes\t"}, {K::NotTrueOrFalse, "on", R"("yes")", ""}},
      {json::object(), {"role", "admin"}, {K::NotAChoice, "role", R"("admin")", "read, write"}},
      {json::parse(R"({"a": 3})"), {"a.b", "1"}, {K::NotAnObject, "a.b", "", "a"}},
      {json::object(), {"", "x"}, {K::EmptyPath, "", R"("")", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit.key + " " + c.edit.text);
    auto out = apply_settings_form_edits(c.value, fields, std::vector<SettingsFormEdit>{c.edit});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.problem);
  }
  // Accepted forms of the number grammar, and a nested number replaced in place.
  for (const auto& text : {"+3", "2.", ".5e1", "1E1", "9.99"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(apply_settings_form_edits(json::object(), fields, std::vector<SettingsFormEdit>{{"n", text}}));
  }
  auto nested = apply_settings_form_edits(json::parse(R"({"a": {"b": 7, "c": 1}})"), fields,
                                          std::vector<SettingsFormEdit>{{"a.b", "8"}});
  ASSERT_TRUE(nested);
  EXPECT_EQ(*nested, json::parse(R"({"a": {"b": 8.0, "c": 1}})"));
  // An error after a good edit returns only the error.
  auto second = apply_settings_form_edits(json::object(), fields,
                                          std::vector<SettingsFormEdit>{{"n", "2"}, {"on", "no"}});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), (SettingsFormProblem{SettingsFormProblem::Kind::NotTrueOrFalse, "on", R"("no")", ""}));
}

}  // namespace
}  // namespace veknative::model
