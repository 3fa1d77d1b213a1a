// Pen and highlighter strokes drawn over the slides of cast sessions, all in "annotations.json".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"

namespace veknative::cast {

enum class StrokeTool { Pen, Highlighter };

inline constexpr std::size_t kMaxStrokePoints = 2000;
inline constexpr std::size_t kMaxStrokesPerPage = 200;

struct Stroke {
  std::string id;
  std::string session_id;
  std::uint32_t page = 1;
  StrokeTool tool = StrokeTool::Pen;
  std::string color = "#ff3b30";
  double width = 0.0035;
  std::vector<std::pair<double, double>> points;
  std::optional<std::string> author;
  std::uint64_t created_at = 0;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct AnnotationFile {
  std::uint32_t version = 1;
  std::vector<Stroke> strokes;
};

struct AddAnnotationBody {
  std::uint32_t page = 0;
  std::string tool = "pen";
  std::optional<std::string> color;
  std::optional<double> width;
  std::vector<std::pair<double, double>> points;
  std::optional<std::string> author;
};

Result<AnnotationFile, std::string> read_annotation_file(std::string_view text);
Result<AddAnnotationBody, std::string> read_add_annotation_body(std::string_view text);
nlohmann::ordered_json stroke_json(const Stroke& s);
nlohmann::json write_stroke(const Stroke& s);
nlohmann::ordered_json annotation_file_record(const AnnotationFile& f);
// The stroke a remote device's body asks for, in `session_id`.
Stroke stroke_from_body(std::string session_id, const AddAnnotationBody& body);

Result<AnnotationFile, Error> load_strokes(const std::filesystem::path& path);
Result<void, Error> save_strokes(const std::filesystem::path& path, const AnnotationFile& file);
Stroke new_local_stroke(std::string session_id, std::uint32_t page, StrokeTool tool);
Result<void, std::string> validate_stroke(Stroke& stroke);
Result<Stroke, Error> add_stroke(const std::filesystem::path& path, Stroke stroke);
Result<std::vector<Stroke>, Error> list_strokes(const std::filesystem::path& path, std::string_view session_id,
                                                std::uint32_t page);
Result<bool, Error> remove_strokes(const std::filesystem::path& path, std::string_view session_id,
                                   std::string_view stroke_id);
Result<std::uint64_t, Error> clear_page_strokes(const std::filesystem::path& path, std::string_view session_id,
                                                std::uint32_t page);
Result<std::uint64_t, Error> clear_session_strokes(const std::filesystem::path& path, std::string_view session_id);

}  // namespace veknative::cast
