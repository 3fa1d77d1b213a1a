# Shared build settings for VEKNative and the vek-wire package.
include_guard(GLOBAL)

if(NOT CMAKE_CXX_STANDARD)
  set(CMAKE_CXX_STANDARD 20)
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  set(CMAKE_CXX_EXTENSIONS OFF)
endif()

# ccache: CCACHE_BASEDIR at the source root so that a fresh clone in another folder hits the cache.
find_program(VEK_CCACHE ccache)
if(VEK_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_vek_root "${CMAKE_SOURCE_DIR}")
  get_filename_component(_vek_root "${_vek_root}" REALPATH)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_BASEDIR=${_vek_root};CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${VEK_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER "${CMAKE_CXX_COMPILER_LAUNCHER}")
endif()

option(VEK_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

# vek_target_defaults(<target>): warnings and the precompiled heavy headers.
function(vek_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(VEK_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  get_target_property(_type ${target} TYPE)
  if(NOT _type STREQUAL "INTERFACE_LIBRARY" AND NOT VEK_NO_PCH)
    target_precompile_headers(${target} PRIVATE
      <string> <string_view> <vector> <map> <optional> <variant> <memory> <functional>
      <nlohmann/json.hpp> <fmt/format.h>)
  endif()
endfunction()
