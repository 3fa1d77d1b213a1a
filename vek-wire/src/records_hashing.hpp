// A snapshot's records hashed as their bytes come (private to vek-wire): the prefix of a frame
// whose text goes as it is read, noted all the same (records_ahead.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "vek/wire/frame_records.hpp"

namespace vek::wire::detail {

// The hash a SnapshotPrefix holds of its records, over their bytes from the first after the
// array's "[", told a stretch at a time in their order.
class RecordsHashing {
 public:
  RecordsHashing();
  ~RecordsHashing();
  RecordsHashing(const RecordsHashing&) = delete;
  RecordsHashing& operator=(const RecordsHashing&) = delete;

  void update(const char* data, std::size_t size);
  std::size_t hashed() const { return hashed_; }
  // The hash of the `length` bytes of records at `records`, those hashed so far taken as told:
  // false where more than that many were.
  bool rest(const char* records, std::size_t length, std::uint64_t& high, std::uint64_t& low) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::size_t hashed_ = 0;
};

// snapshot_prefix of a text whose records' bytes were hashed so far by `hashed`, as they came, and
// of which only the frame's head, its first record and what lies from `intact_from` on are read
// (the rest may be gone): nothing where the prefix's last records reach back before that.
std::optional<SnapshotPrefix> snapshot_prefix(std::string_view text, std::string_view member,
                                              std::string_view stream_id, const RecordsHashing& hashed,
                                              std::size_t intact_from);

}  // namespace vek::wire::detail
