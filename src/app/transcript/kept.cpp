#include "app/transcript/kept.hpp"

#include <algorithm>
#include <list>
#include <memory>

#include "app/transcript/state.hpp"
#include "model/transcript.hpp"

namespace veknative::app {

TranscriptKept& kept_figures(const TranscriptSlice& slice, const model::SessionTranscript* open) {
  // Views and the tick run on the GUI thread only. The session used last first.
  auto& kept = slice.view_cache.get<std::list<std::pair<std::string, TranscriptKept>>>();
  const std::string_view session = open ? std::string_view(open->session_id) : std::string_view();
  auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == session; });
  if (it == kept.end()) {
    kept.emplace_front(std::string(session), TranscriptKept{});
    if (kept.size() > kept_figures_sessions) kept.pop_back();
  } else if (it != kept.begin()) {
    kept.splice(kept.begin(), kept, it);
  }
  return kept.front().second;
}

}  // namespace veknative::app
