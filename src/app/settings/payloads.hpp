// Payload types of the settings window's messages: a namespace's field and flag edits.
#pragma once

#include <string>

namespace veknative::app {

struct NamespaceField {
  std::string ns;
  std::string key;
  std::string value;
  friend bool operator==(const NamespaceField&, const NamespaceField&) = default;
};
struct NamespaceFlag {
  std::string ns;
  std::string key;
  bool on = false;
  friend bool operator==(const NamespaceFlag&, const NamespaceFlag&) = default;
};

}  // namespace veknative::app
