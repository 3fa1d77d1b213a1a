// What the markdown viewer parsed, for the checks that its caches spare the parsing.
#pragma once

#include <cstddef>

namespace veknative::ui {

// How many documents (or pieces of a long one) the viewer has parsed since the program started:
// what its caches did not give.
std::size_t markdown_documents_parsed();

}  // namespace veknative::ui
