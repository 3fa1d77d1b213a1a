// What a feature's views keep across frames: caches of work a frame would otherwise repeat (row
// estimates, parsed facts, decoded pictures), held by the feature's record rather than by the view
// functions, so two windows (or two tests) never share them and they go with the record.
#pragma once

#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace veknative::app {

// One value of each type, made on first use. Views run on the GUI thread only; a copy of the
// record shares the caches of the one it was copied from.
class ViewCache {
 public:
  template <class T>
  T& get() const {
    auto& slot = slots_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }
  void clear() const { slots_.clear(); }

 private:
  mutable std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
};

}  // namespace veknative::app
