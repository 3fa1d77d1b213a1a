// XXH3-128 compiled for AVX2 (this file alone is built with -mavx2): called only where the
// processor has it (frame_from_mark.cpp chooses at run time). The hash and its state are the same
// as the baseline build's; only the loop over the input is wider.
#define XXH_INLINE_ALL
#if defined(__AVX2__)
#define XXH_VECTOR XXH_AVX2
#endif
#include <xxhash.h>

#include <cstddef>

namespace vek::wire::detail {

XXH128_hash_t xxh3_128_wide(const void* data, std::size_t size) { return XXH3_128bits(data, size); }
void xxh3_128_update_wide(XXH3_state_t* state, const void* data, std::size_t size) {
  XXH3_128bits_update(state, data, size);
}

}  // namespace vek::wire::detail
