// A system library opened when it is first needed instead of at the program's start: what the
// first frame does not use (the HTTP client's library and the libraries it brings, the archive
// reader's) costs the dynamic loader nothing until then.
#pragma once

#include <string>

#include "base/result.hpp"

namespace veknative::base {

class SharedLibrary {
 public:
  // Opens the library by its versioned file name ("libcurl.so.4"); opening it again gives the
  // same library. The library stays loaded until `close` (or for the rest of the run).
  // "cannot load {name}: {cause}".
  static Result<SharedLibrary, std::string> open(const char* name);

  // Gives up this opening: once every opening is given up the library and what it brought are
  // unloaded, so none of its functions may be called after. Closing twice does nothing.
  void close();

  // The function `symbol` of the library as a `F*`; "{name} has no {symbol}" when it lacks it.
  template <class F>
  Result<F*, std::string> function(const char* symbol) const {
    auto address = VEK_TRY(find(symbol));
    return reinterpret_cast<F*>(address);
  }

 private:
  SharedLibrary(void* handle, const char* name) : handle_(handle), name_(name) {}
  Result<void*, std::string> find(const char* symbol) const;

  void* handle_ = nullptr;
  const char* name_ = "";
};

}  // namespace veknative::base
