#include "cast/annotation.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cast/record_json.hpp"
#include "cast/store_file.hpp"

namespace veknative::cast {

namespace {
constexpr std::array<std::string_view, 2> kStrokeToolWords = {"pen", "highlighter"};

Result<std::pair<double, double>, std::string> read_point(const Json& v) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
    return vek::wire::err(std::string("invalid point: expected an array of two numbers"));
  return std::pair<double, double>(v[0].get<double>(), v[1].get<double>());
}

Result<Stroke, std::string> read_stroke_value(const Json& v) {
  FieldReader r(v, "Stroke");
  Stroke s;
  s.id = r.text("id");
  s.session_id = r.text("sessionId");
  s.page = r.u32("page");
  s.tool = static_cast<StrokeTool>(r.word("tool", kStrokeToolWords));
  s.color = r.text("color");
  s.width = r.f64("width");
  s.points = r.list<std::pair<double, double>>("points", read_point);
  s.author = r.opt_text("author");
  s.created_at = r.u64("createdAt");
  VEK_TRY(r.finish());
  return s;
}

OrderedJson annotation_file_json(const AnnotationFile& f) {
  OrderedJson o = OrderedJson::object();
  o["version"] = f.version;
  o["strokes"] = OrderedJson::array();
  for (const auto& s : f.strokes) o["strokes"].push_back(stroke_json(s));
  return o;
}

// Lock, load, `change` (returns the result and whether to save), save, unlock.
template <class T, class F>
Result<T, Error> change_strokes(const fs::path& path, F&& change) {
  return with_store_lock(path, [&]() -> Result<T, Error> {
    auto file = VEK_TRY(load_strokes(path));
    bool save = false;
    Result<T, Error> out = change(file, save);
    if (out && save) VEK_TRY(save_strokes(path, file));
    return out;
  });
}
}  // namespace

Result<AnnotationFile, std::string> read_annotation_file(std::string_view text) {
  return read_record_text<AnnotationFile>(text, [](const Json& v) -> Result<AnnotationFile, std::string> {
    FieldReader r(v, "AnnotationFile");
    AnnotationFile f;
    f.version = r.u32("version");
    f.strokes = r.list<Stroke>("strokes", read_stroke_value);
    VEK_TRY(r.finish());
    return f;
  });
}

Result<AddAnnotationBody, std::string> read_add_annotation_body(std::string_view text) {
  return read_record_text<AddAnnotationBody>(text, [](const Json& v) -> Result<AddAnnotationBody, std::string> {
    FieldReader r(v, "AddAnnotationBody");
    AddAnnotationBody b;
    b.page = r.u32("page");
    b.tool = r.text_or("tool", "pen");
    b.color = r.opt_text("color");
    b.width = r.opt_f64("width");
    b.points = r.list<std::pair<double, double>>("points", read_point);
    b.author = r.opt_text("author");
    VEK_TRY(r.finish());
    return b;
  });
}

OrderedJson stroke_json(const Stroke& s) {
  OrderedJson o = OrderedJson::object();
  o["id"] = s.id;
  o["sessionId"] = s.session_id;
  o["page"] = s.page;
  o["tool"] = kStrokeToolWords[static_cast<std::size_t>(s.tool)];
  o["color"] = s.color;
  o["width"] = s.width;
  o["points"] = OrderedJson::array();
  for (auto [x, y] : s.points) o["points"].push_back(OrderedJson::array({x, y}));
  if (s.author) o["author"] = *s.author;
  o["createdAt"] = s.created_at;
  return o;
}

Json write_stroke(const Stroke& s) { return sorted_value(stroke_json(s)); }

Stroke stroke_from_body(std::string session_id, const AddAnnotationBody& body) {
  Stroke s = new_local_stroke(std::move(session_id), body.page,
                              body.tool == "highlighter" ? StrokeTool::Highlighter : StrokeTool::Pen);
  s.points = body.points;
  s.author = body.author;
  if (body.color) s.color = *body.color;
  if (body.width) s.width = *body.width;
  return s;
}

Result<AnnotationFile, Error> load_strokes(const fs::path& path) {
  return load_store<AnnotationFile>(path, read_annotation_file, AnnotationFile{});
}

Result<void, Error> save_strokes(const fs::path& path, const AnnotationFile& file) {
  return write_store_file(path, annotation_file_json(file));
}

Stroke new_local_stroke(std::string session_id, std::uint32_t page, StrokeTool tool) {
  Stroke s;
  s.id = "st_" + random_hex32().substr(0, 10);
  s.session_id = std::move(session_id);
  s.page = page == 0 ? 1 : page;
  s.tool = tool;
  s.created_at = now_secs();
  return s;
}

Result<void, std::string> validate_stroke(Stroke& s) {
  if (s.points.empty()) return vek::wire::err(std::string("a stroke needs at least one point"));
  if (s.points.size() > kMaxStrokePoints) return vek::wire::err(std::string("too many points"));
  // NaN is not within 0..1 either: it becomes 0.
  auto unit = [](double v) { return v >= 0.0 ? std::min(v, 1.0) : 0.0; };
  for (auto& [x, y] : s.points) {
    x = unit(x);
    y = unit(y);
  }
  s.width = s.width >= 0.0005 ? std::min(s.width, 0.05) : 0.0005;
  if (s.color.size() != 7 || s.color[0] != '#') s.color = "#ff3b30";
  if (s.page == 0) s.page = 1;
  return {};
}

Result<Stroke, Error> add_stroke(const fs::path& path, Stroke stroke) {
  if (auto valid = validate_stroke(stroke); !valid) return vek::wire::err(Error(valid.error()));
  return change_strokes<Stroke>(path, [&](AnnotationFile& f, bool& save) -> Result<Stroke, Error> {
    auto on_page = std::count_if(f.strokes.begin(), f.strokes.end(), [&](const auto& s) {
      return s.session_id == stroke.session_id && s.page == stroke.page;
    });
    if (static_cast<std::size_t>(on_page) >= kMaxStrokesPerPage) return vek::wire::err(Error("page_full"));
    f.strokes.push_back(stroke);
    save = true;
    return stroke;
  });
}

Result<std::vector<Stroke>, Error> list_strokes(const fs::path& path, std::string_view session_id, std::uint32_t page) {
  auto file = VEK_TRY(load_strokes(path));
  std::vector<Stroke> out;
  for (auto& s : file.strokes)
    if (s.session_id == session_id && s.page == page) out.push_back(std::move(s));
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.created_at < b.created_at; });
  return out;
}

namespace {
template <class Pred>
Result<std::uint64_t, Error> drop_strokes(const fs::path& path, Pred&& pred) {
  return change_strokes<std::uint64_t>(path, [&](AnnotationFile& f, bool& save) -> Result<std::uint64_t, Error> {
    auto removed = static_cast<std::uint64_t>(std::erase_if(f.strokes, pred));
    save = removed > 0;
    return removed;
  });
}
}  // namespace

Result<bool, Error> remove_strokes(const fs::path& path, std::string_view session_id, std::string_view stroke_id) {
  auto n =
      VEK_TRY(drop_strokes(path, [&](const Stroke& s) { return s.session_id == session_id && s.id == stroke_id; }));
  return n > 0;
}

Result<std::uint64_t, Error> clear_page_strokes(const fs::path& path, std::string_view session_id, std::uint32_t page) {
  return drop_strokes(path, [&](const Stroke& s) { return s.session_id == session_id && s.page == page; });
}

Result<std::uint64_t, Error> clear_session_strokes(const fs::path& path, std::string_view session_id) {
  return drop_strokes(path, [&](const Stroke& s) { return s.session_id == session_id; });
}

OrderedJson annotation_file_record(const AnnotationFile& f) { return annotation_file_json(f); }

}  // namespace veknative::cast
