// A store at a path, opened when first needed: a store whose file is not there holds nothing, so
// what only reads or deletes finds nothing without opening it, and the first write that keeps
// something makes it. A user who never queued a prompt nor shared a room so keeps SQLite out of
// the window's run. `Store` has `static std::optional<Store> open_at(const std::filesystem::path&)`
// (folders, file and schema made; nothing on failure), or one that also takes a `std::string*`
// for the reason of a failure, which `open_error` then gives, or one that takes besides a `bool*`
// set false for a failure that may pass (a folder that cannot be written yet, a full disk): the
// store is then tried again each time it is needed, and `unavailable` says why it is not open.
// No lock inside: its owner's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace veknative::sql {

template <class Store>
class StoreOnDemand {
 public:
  StoreOnDemand() = default;  // no store: every call is passed over
  explicit StoreOnDemand(std::filesystem::path file) : file_(std::move(file)) {}
  explicit StoreOnDemand(Store opened) : store_(std::move(opened)) {}

  // A store is open, or named and did not fail to open for good.
  explicit operator bool() const { return store_ || (file_ && !failed_); }
  // The store when it is open; null otherwise (no file is looked at).
  Store* opened() { return store_ ? &*store_ : nullptr; }
  // The open store when its file is there (opened now if need be); null when it is not or the
  // open fails (then for good).
  Store* existing() {
    if (store_ || !*this) return opened();
    std::error_code ec;
    if (!std::filesystem::exists(*file_, ec)) return nullptr;
    return made();
  }
  // The open store, made if need be; null when that fails (for good, unless its store tells a
  // failure that may pass).
  Store* made() {
    if (!store_ && *this) {
      if constexpr (requires(const std::filesystem::path& f, std::string* why, bool* for_good) {
                      Store::open_at(f, why, for_good);
                    }) {
        std::string why;
        bool for_good = true;
        store_ = Store::open_at(*file_, &why, &for_good);
        if (!store_ && for_good) error_ = why;
        if (store_ || for_good)
          unavailable_.reset();
        else
          unavailable_ = std::move(why);
        failed_ = !store_ && for_good;
        return opened();
      } else if constexpr (requires(const std::filesystem::path& f, std::string* why) { Store::open_at(f, why); }) {
        std::string why;
        store_ = Store::open_at(*file_, &why);
        if (!store_) error_ = std::move(why);
      } else {
        store_ = Store::open_at(*file_);
      }
      failed_ = !store_;
    }
    return opened();
  }
  // The file the store was named with (none when it was given open, or none at all): where a
  // connection of another thread opens it.
  const std::optional<std::filesystem::path>& file() const { return file_; }
  // Why the store's file failed to open for good, when it did and its store says why.
  const std::optional<std::string>& open_error() const { return error_; }
  // Why the last try to open the store failed, when that may pass: it is tried again when needed.
  const std::optional<std::string>& unavailable() const { return unavailable_; }

 private:
  std::optional<std::filesystem::path> file_;
  std::optional<Store> store_;
  std::optional<std::string> error_;
  std::optional<std::string> unavailable_;
  bool failed_ = false;
};

}  // namespace veknative::sql
