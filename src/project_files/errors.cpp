#include "project_files/errors.hpp"

#include <ostream>

namespace veknative::project_files {

bool operator==(const FileError& a, const FileError& b) {
  if (a.fault != b.fault || a.path != b.path || a.target != b.target || a.reason != b.reason ||
      a.name_problem != b.name_problem)
    return false;
  if (!a.cause || !b.cause) return !a.cause && !b.cause;
  return *a.cause == *b.cause;
}

FileError caused_by(FileError outer, FileError inner) {
  outer.cause = std::make_shared<const FileError>(std::move(inner));
  return outer;
}

std::ostream& operator<<(std::ostream& out, const FileError& e) {
  out << "fault " << static_cast<int>(e.fault) << " path=" << e.path;
  if (!e.target.empty()) out << " target=" << e.target;
  if (!e.reason.empty()) out << " reason=" << e.reason;
  if (e.name_problem) out << " name_problem=" << static_cast<int>(*e.name_problem);
  if (e.cause) out << " cause={" << *e.cause << "}";
  return out;
}

}  // namespace veknative::project_files
