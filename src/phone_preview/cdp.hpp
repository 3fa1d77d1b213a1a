// A browser page over the DevTools protocol: its page targets listed over HTTP, one WebSocket to
// the first page per operation, one request at a time; the page's screenshot and the phone's
// input replayed into it. Every call has a time limit, so a browser that never answers cannot
// hold the preview up.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "phone_preview/input_event.hpp"

namespace veknative::phone_preview {

inline constexpr std::chrono::seconds kCdpCallLimit{5};

struct CdpPageTarget {
  std::string ws_url;
  std::string title;  // "CDP page" when the entry has none
};

// GET {base}/json/list: the page entries with a debugger URL on the endpoint's own host and port
// (a ws URL), in the browser's order.
Result<std::vector<CdpPageTarget>> cdp_page_targets(const std::string& base_url,
                                                    std::chrono::milliseconds limit = kCdpCallLimit);

class CdpConnection {
 public:
  ~CdpConnection();
  // Sends {"id","method","params"} and reads until the reply with that id; events, other ids,
  // binary frames and pings are passed over.
  Result<nlohmann::json> call(const std::string& method, std::uint64_t id, const nlohmann::json& params);
  struct Impl;
  explicit CdpConnection(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

Result<std::unique_ptr<CdpConnection>> cdp_connect(const std::string& ws_url,
                                                   std::chrono::milliseconds limit = kCdpCallLimit);

struct CdpScreenshot {
  std::string jpeg;
  std::string title;
  double width = 0;  // the page's visual viewport, CSS pixels
  double height = 0;
};

// The first page's JPEG at `quality` with its viewport; `limit` bounds each of its calls.
Result<CdpScreenshot> cdp_screenshot(const std::string& base_url, int quality,
                                     std::chrono::milliseconds limit = kCdpCallLimit);
// The events replayed into the first page in order; the first error ends the batch.
Status cdp_dispatch_input(const std::string& base_url, const std::vector<InputEvent>& events);

struct CdpKey {
  std::string key;  // key and code
  int virtual_key = 0;
};
Result<CdpKey> cdp_key_code(std::string_view name);
int cdp_modifier_mask(const std::vector<std::string>& mods);

}  // namespace veknative::phone_preview
