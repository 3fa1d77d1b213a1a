// Transcript entries for the transcript view tests and benchmarks: builders of each entry kind, a
// generated long transcript of mixed markdown, code and tool calls, and an App set up with an
// open session that holds a given transcript.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "vek/wire/projection.hpp"

namespace veknative::app::testing {

using Entry = vek::wire::TranscriptEntry;

inline Entry user(std::uint64_t seq, std::string text) { return Entry{Entry::User{std::move(text), {}, seq}}; }
inline Entry reply(std::uint64_t seq, std::string text, std::string reasoning = {}) {
  return Entry{Entry::Assistant::of(std::move(text), std::move(reasoning), {}, seq)};
}
inline Entry tool(std::uint64_t seq, std::string id, std::string name, std::string input,
                  std::optional<vek::wire::ToolOutput> output = std::nullopt) {
  return Entry{Entry::Tool{std::move(id), std::move(name), std::move(input), std::move(output), seq}};
}
inline vek::wire::ToolOutput out(std::string text, bool error = false) { return {std::move(text), error}; }
inline Entry notice(std::uint64_t seq, std::string text) { return Entry{Entry::Notice{std::move(text), seq}}; }

// A long transcript: turns of a prompt, a markdown reply with code, and one or two tool calls.
inline std::vector<Entry> generated_transcript(std::size_t count) {
  std::vector<Entry> items;
  items.reserve(count);
  std::uint64_t seq = 1;
  for (std::size_t turn = 0; items.size() < count; ++turn) {
    items.push_back(user(seq++, fmt::format("Question {}: why does the build of module {} fail on the CI runner?", turn, turn % 17)));
    if (items.size() >= count) break;
    if (turn % 3 == 0) {
      items.push_back(tool(seq++, fmt::format("call_{}_a", turn), "bash",
                           fmt::format(R"({{"command":"cmake --build build --target mod{}","description":"Build the module"}})", turn % 17),
                           out(fmt::format("[1/3] Building CXX object mod{0}.cpp.o\n[2/3] Linking\n[3/3] Done {0}\n", turn))));
      if (items.size() >= count) break;
    }
    if (turn % 5 == 1) {
      items.push_back(tool(seq++, fmt::format("call_{}_b", turn), "read", R"({"path":"/work/src/main.cpp"})",
                           out("<path>/work/src/main.cpp</path><content>int main() {\n  return 0;\n}</content>")));
      if (items.size() >= count) break;
      items.push_back(tool(seq++, fmt::format("call_{}_c", turn), "grep", R"({"pattern":"TODO","path":"src"})",
                           out("src/a.cpp:12: TODO\nsrc/b.cpp:40: TODO")));
      if (items.size() >= count) break;
    }
    items.push_back(reply(seq++, fmt::format("## Finding {}\n\nThe runner uses an **older compiler**; see `CMakeLists.txt`:\n\n"
                                             "```cmake\nset(CMAKE_CXX_STANDARD 20)\nadd_library(mod{} STATIC a.cpp)\n```\n\n"
                                             "- bump the image\n- pin the toolchain\n",
                                             turn, turn % 17)));
  }
  if (items.size() > count) items.erase(items.begin() + static_cast<std::ptrdiff_t>(count), items.end());
  return items;
}

// Opens session "s1" on the App with the given transcript.
inline void open_session_with(App& app, std::vector<Entry> items) {
  app.session_model.selected_session_id = "s1";
  model::SessionTranscript t;
  t.session_id = "s1";
  t.items = std::move(items);
  app.session_model.open_session = std::move(t);
}

}  // namespace veknative::app::testing
