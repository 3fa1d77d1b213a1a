// The pairing service's desk operations beyond the pending request the root view shows: removing
// a paired phone and keeping the pairing code fresh. A pairing service that offers them
// implements this interface.
#pragma once

#include <string>

#include "app/window/layers.hpp"

namespace veknative::app {

class PairingDesk : public PairingService {
 public:
  // False when there was no such phone or the change could not be saved.
  virtual bool remove_device(const std::string& device_id) = 0;
  // Makes sure a valid pairing code exists (a new one once the old expired).
  virtual void refresh_code() = 0;
};

}  // namespace veknative::app
