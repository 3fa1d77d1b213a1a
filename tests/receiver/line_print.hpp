// Receiver lines as the test reports show them: the code's number and its arguments.
#pragma once

#include <ostream>

#include "receiver/lines.hpp"

namespace veknative::receiver {

inline void PrintTo(const Line& l, std::ostream* os) {
  *os << "Line{" << static_cast<int>(l.code) << ", " << l.number << ", \"" << l.subject << "\", \"" << l.detail << "\"}";
}

}  // namespace veknative::receiver
