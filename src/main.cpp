// VEKNative entry point.
#include "base/memory.hpp"
#include "net/listener.hpp"
#include "startup/entry.hpp"
#include "windowed/cast_pages.hpp"
#include "windowed/run_app.hpp"

int main(int argc, char** argv) {
  veknative::base::return_freed_blocks_promptly();
  // Desktop sessions often start programs with a soft limit of 1024 open descriptors, which the
  // phone gateway's connections alone could use up.
  veknative::net::raise_descriptor_limit();
  return veknative::startup::run_main(argc, argv, veknative::windowed::run_app,
                                      veknative::windowed::headless_cast_page_renderer);
}
