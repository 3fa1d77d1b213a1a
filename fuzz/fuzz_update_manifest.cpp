// Release manifests and policy answers as a release server sends them. A release that comes back
// names a newer, parseable version and a download URL the installer download accepts, and a digest
// only when it is 64 lower-case hexadecimal digits. The first byte picks the reader and the status.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "self_update/manifest.hpp"
#include "self_update/policy.hpp"

namespace vu = veknative::self_update;

namespace {

void check(const vu::ManifestRelease& r, const vu::UpdateSettings& s, bool manifest) {
  if (r.sha256) {
    if (!vu::is_sha256_hex(*r.sha256)) std::abort();
    for (char c : *r.sha256)
      if (c >= 'A' && c <= 'F') std::abort();
  }
  if (manifest) {
    if (!vu::parse_release_version(r.version)) std::abort();
    if (vu::compare_versions(s.current_version, r.version) != std::strong_ordering::less) std::abort();
    if (!vu::check_download_url(r.download_url)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t pick = data[0];
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  static const vu::UpdateSettings settings = [] {
    vu::UpdateSettings s;
    s.server = "https://updates.example";
    s.current_version = "0.2.54";
    s.platform = vu::UpdatePlatform::Linux;
    return s;
  }();
  const int status = (pick & 0x80) != 0 ? 200 + (pick & 0x3F) * 5 : 200;
  if ((pick & 1) == 0) {
    auto got = vu::read_manifest_release(status, body, settings);
    if (got && *got) check(**got, settings, true);
  } else {
    auto got = vu::parse_update_answer(status, body);
    if (got && got->release) check(*got->release, settings, false);
  }
  return 0;
}
