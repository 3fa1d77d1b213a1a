// A system library loaded when one of its functions is first called, for the libraries a window
// at rest does not call (the crypto and TLS libraries, SQLite, the JPEG and WebP codecs): linked
// the ordinary way, each is mapped and relocated at start, and its symbol tables and relocations
// stay resident for the run.
//
// The program does not link such a library. A file of forwarders defines each function the
// modules call under its own name, with the declaration the library's header gives (the compiler
// holds the two to each other), and forwards to the library's own, found with dlsym the first
// time it is called. The forwarders' static libraries are built with hidden visibility: each
// module carries its own, and no library loaded later binds to them instead of the real ones.
// A call the program starts making to a function not listed fails the link ("undefined reference
// to ..."): add it to its library's file with its declaration.
#pragma once

namespace veknative::base::on_demand {

// The address of `name` in the library `soname` ("libsqlite3.so.0"), which is opened the first
// time (and never closed: its functions may be running); `what` names the library in the message
// with which a library or function that cannot be found stops the program (the package depends
// on it: without it the program cannot go on safely).
void* symbol(const char* soname, const char* what, const char* name);

}  // namespace veknative::base::on_demand

// Defines `name` to call the library's own function of that name; `params` and `args` are its
// parameter list and the same names as arguments.
#define VEK_FORWARD_TO(soname, what, ret, name, params, args) \
  extern "C" ret name params { \
    static const auto real = \
        reinterpret_cast<decltype(&::name)>(::veknative::base::on_demand::symbol(soname, what, #name)); \
    return real args; \
  }
