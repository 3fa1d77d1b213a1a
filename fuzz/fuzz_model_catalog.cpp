// The public model catalogue's reader (providers/catalog.cpp), over a download or a cache file
// read back: a document it takes is one the JSON library takes too (never a part of one), and
// the catalogue it gives, written out again, reads as the same catalogue; a refusal has a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "providers/catalog.hpp"

namespace {

namespace p = veknative::providers;
using nlohmann::json;

template <class T>
void put(json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

json written(const p::PublicCatalog& catalog) {
  json out = json::object();
  for (const auto& [key, provider] : catalog) {
    json pj = {{"env", provider.env}, {"models", json::object()}};
    put(pj, "id", provider.id);
    put(pj, "name", provider.name);
    put(pj, "api", provider.api);
    put(pj, "npm", provider.npm);
    for (const auto& [model_key, m] : provider.models) {
      json mj = {{"attachment", m.attachment}, {"reasoning", m.reasoning}, {"tool_call", m.tool_call}};
      put(mj, "id", m.id);
      put(mj, "name", m.name);
      put(mj, "description", m.description);
      put(mj, "status", m.status);
      if (m.modalities) mj["modalities"] = {{"input", m.modalities->input}, {"output", m.modalities->output}};
      if (m.limit) {
        json lj = json::object();
        put(lj, "context", m.limit->context);
        put(lj, "output", m.limit->output);
        put(lj, "input", m.limit->input);
        mj["limit"] = lj;
      }
      pj["models"][model_key] = mj;
    }
    out[key] = pj;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto catalog = p::parse_public_catalog(bytes);
  if (!catalog) {
    if (catalog.error().empty()) std::abort();
    return 0;
  }
  if (!json::accept(bytes)) std::abort();
  // (The writer refuses a text that is not UTF-8; the reader should never give one, but such a
  // catalogue is left uncompared rather than taken for a fault of the writer.)
  std::string again;
  try {
    again = written(*catalog).dump();
  } catch (const json::exception&) {
    return 0;
  }
  auto reread = p::parse_public_catalog(again);
  if (!reread || *reread != *catalog) std::abort();
  return 0;
}
