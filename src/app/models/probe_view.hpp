// The two small views every testable model carries: its Test button and the status line of its
// endpoint test (running, or the last outcome). Pure functions of the form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "providers/form.hpp"
#include "toolkit/widgets/widget.hpp"
#include "ui/language.hpp"
#include "ui/palette_fwd.hpp"

namespace veknative::app::models_view {

// What the Test button of a model id shows: running (its test is in flight), enabled (pressing it
// starts a test of the trimmed id).
struct ProbeButtonLook {
  bool running = false;
  bool enabled = false;
  friend bool operator==(const ProbeButtonLook&, const ProbeButtonLook&) = default;
};
ProbeButtonLook probe_button_look(const providers::ModelFormState& form, std::string_view model_id);

// A test's outcome as the test words it, in English in either language: the reply's start after a
// success, else what went wrong with the endpoint's or the transport's own text inside.
std::string probe_result_text(const providers::ModelProbeResult& result);

// What the status line under a model id says: the blank-id hint, the running test, or the last
// outcome worded and cut for the line (64 characters after a success, 120 after a failure).
struct ProbeStatusLine {
  enum class Kind : std::uint8_t { blank_hint, running, ok, failed };
  Kind kind = Kind::running;
  std::string text;
  std::uint64_t elapsed_ms = 0;
  friend bool operator==(const ProbeStatusLine&, const ProbeStatusLine&) = default;
};
std::optional<ProbeStatusLine> probe_status_line(const providers::ModelFormState& form, std::string_view model_id,
                                                 bool blank_hint);

toolkit::Element view_probe_button(ui::UiLanguage language, const ui::Palette& p, const providers::ModelFormState& form,
                                   std::string_view model_id);
// None when there is nothing to say; `blank_hint` asks for the hint under a row whose id is blank.
std::optional<toolkit::Element> view_probe_status(const ui::Palette& p, ui::UiLanguage language,
                                                  const providers::ModelFormState& form, std::string_view model_id,
                                                  bool blank_hint);

}  // namespace veknative::app::models_view
