# Shared build settings for VEKNative and the vek-wire package.
include_guard(GLOBAL)

if(NOT CMAKE_CXX_STANDARD)
  set(CMAKE_CXX_STANDARD 20)
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  set(CMAKE_CXX_EXTENSIONS OFF)
endif()

# ccache: CCACHE_BASEDIR at the source root so that a fresh clone in another folder hits the cache.
# Its depend mode reads a unit's headers from the compiler's own dependency file (-MD, which Ninja
# asks for) instead of running the preprocessor on every miss: a fresh CI machine misses on every
# unit, and the App's library built in 649 CPU-s with it, 664 s without, 637 s with no ccache.
find_program(VEK_CCACHE ccache)
set(VEK_TEST_CXX_LAUNCHER "")
if(VEK_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_vek_root "${CMAKE_SOURCE_DIR}")
  get_filename_component(_vek_root "${_vek_root}" REALPATH)
  set(_vek_cache_env
      "${CMAKE_COMMAND};-E;env;CCACHE_BASEDIR=${_vek_root};CCACHE_NOHASHDIR=1;CCACHE_DEPEND=1;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${_vek_cache_env};${VEK_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER "${CMAKE_CXX_COMPILER_LAUNCHER}")
  set(_vek_test_launcher "${_vek_cache_env};sh;${CMAKE_CURRENT_LIST_DIR}/vek_test_cxx.sh;${VEK_CCACHE}")
else()
  # A launcher of one's own (build-stats' step recorder, say) runs test code's compiler too.
  set(_vek_test_launcher ${CMAKE_CXX_COMPILER_LAUNCHER} sh "${CMAKE_CURRENT_LIST_DIR}/vek_test_cxx.sh" -)
endif()

# Test code (the test programs, fakes and harness under tests/, and the wire library's tests) is
# compiled by clang++ where the build's compiler is GCC and clang++ is installed (scripts/setup
# installs it for the fuzz targets): at the test code's -O0 the test programs took 499 CPU-s
# against GCC's 729 in a clean build at CI's level (scripts/build-stats; clang 14, GCC 12; the App's
# heaviest test batch 25 s against 40 s, in half the memory). The program's modules, which the
# tests link and test, and the benchmarks (whose -Og clang compiles no faster) stay with the
# build's compiler, so the tests test what ships. Both compilers use the same standard library and
# ABI. VEK_TEST_CXX empty keeps test code on the build's compiler.
find_program(VEK_CLANGXX clang++)
set(VEK_TEST_CXX "${VEK_CLANGXX}" CACHE FILEPATH "The compiler of test code where the build's compiler is GCC (empty: the build's own)")
if(VEK_TEST_CXX AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VEK_TEST_CXX_LAUNCHER "${_vek_test_launcher};${VEK_TEST_CXX}")
  set(_VEK_BUILD_LAUNCHER "${CMAKE_CXX_COMPILER_LAUNCHER}")
endif()

option(VEK_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

# Every object, of libraries and programs alike, is compiled with -fPIC: the static libraries can
# go into the shared modules, and the one precompiled header (which GCC accepts only for the same
# -fpic/-fpie setting) serves every target.
add_compile_options(-fPIC)

# The program's own libraries are shared in the usual build: forty test and benchmark programs
# then link a few small objects each instead of copying every module into every program, which
# keeps links quick and the build folder small. VEK_SHARED_MODULES=OFF gives static libraries.
option(VEK_SHARED_MODULES "Build the program's modules as shared libraries" ON)
if(VEK_SHARED_MODULES)
  set(VEK_LIBRARY_TYPE SHARED)
else()
  set(VEK_LIBRARY_TYPE STATIC)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Calls inside one shared library stay direct and inlinable, as they are in a static build.
  add_compile_options(-fno-semantic-interposition)
  # GCC's collector sweeps a unit's heap each time it grows past ggc-min-heapsize (128 MB on such
  # machines), though a unit frees little before it ends. Where each core the build may use (nproc,
  # which honours an affinity mask) has 4 GiB of memory or more, as on CI's two-core machines, the
  # collector waits until 4 GB: the App's heaviest test unit took 42 CPU-s instead of 45 and 2.9 GB
  # instead of 2.2 GB (ninja runs two jobs more than there are cores). The code is the same.
  execute_process(COMMAND nproc OUTPUT_VARIABLE _vek_cores OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  cmake_host_system_information(RESULT _vek_memory QUERY TOTAL_PHYSICAL_MEMORY)
  if(_vek_cores MATCHES "^[1-9][0-9]*$")
    math(EXPR _vek_memory_per_core "${_vek_memory} / ${_vek_cores}")
    if(_vek_memory_per_core GREATER_EQUAL 4096)
      add_compile_options(--param=ggc-min-heapsize=4194304)
    endif()
  endif()
endif()

# A program links a shared module's exported names, not its contents: a change inside a module
# relinks that module alone, not every program that loads it.
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)

# A faster linker where one is installed: the test and benchmark programs spend much of a clean
# build in the link step.
find_program(VEK_LLD ld.lld)
if(VEK_LLD AND NOT VEK_NO_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Code that is not the product (test programs and the fakes under tests/) builds at
# VEK_TEST_CODE_OPT instead of the build type's -O2, and benchmark harnesses at VEK_BENCH_CODE_OPT:
# there the optimiser took half of a unit's compile time or more, for no gain in what the tests
# show. The program's own modules, which the tests and benchmarks link, keep the build type's level,
# so the tests test what ships and the benchmarks measure it. Test code at -O0 took a tenth less CPU
# than at -O1 in the App's heaviest test batch (GCC 12: 80 s against 87 s); -Og cost as much as
# -O1, and without their line tables (-g0) a further 7 %; the program's modules keep theirs, so a
# failing test's backtrace still names the lines of the code under test. The harnesses stay at
# -O1, since the inline code of the headers they measure is compiled into them.
option(VEK_LIGHT_TEST_CODE "Build test, fake and benchmark code at VEK_TEST_CODE_OPT / VEK_BENCH_CODE_OPT" ON)
set(VEK_TEST_CODE_OPT "-O0;-g0" CACHE STRING "Optimisation and debug flags of test and fake code (VEK_LIGHT_TEST_CODE)")
set(VEK_BENCH_CODE_OPT -O1 CACHE STRING "Optimisation of benchmark harness code (VEK_LIGHT_TEST_CODE)")

# CI's build (scripts/test passes VEK_CI_BUILD=ON when CI is set, OFF otherwise) compiles the
# program's modules (src/) at VEK_CI_CODE_OPT in place of the build type's -O2 -g1, and the
# benchmarks, which CI builds but does not run, at -Og -g0: a fresh CI machine compiles everything
# once, and there the optimiser is the larger part of the cost. Eight of the costliest module units
# took 214 CPU-s at -O2 -g1, 157 s at -O1 -g0, 155 s at -O0 -g0 (which writes ten times the code)
# and 131 s at -Og -g0 (GCC 12); the benchmarks' 46 units 213 s at -O1 -g1, 224 s at -O0 -g0 and
# 192 s at -Og -g0. The suite costs about the same against -Og modules (ctest -j3: 957 and 860
# CPU-s in two runs against 891; the servers fed by 64 dripping clients and two processes over one
# store run slower), far less than the build saves. The wire and system libraries keep the build type's level: the
# snapshot hash's always-inline kernels do not build at -Og. A developer's build and the shipped
# program keep -O2 -g1.
option(VEK_CI_BUILD "Build as CI does: the modules at VEK_CI_CODE_OPT, the benchmarks at -Og -g0" OFF)
set(VEK_CI_CODE_OPT "-Og -g0" CACHE STRING "Optimisation and debug flags of the program's modules in CI's build (VEK_CI_BUILD)")
if(VEK_CI_BUILD)
  # A normal variable over the cache's: the next build without CI gets the shipped level back.
  set(VEK_BENCH_CODE_OPT -Og -g0)
endif()

# vek_light_test_code([BENCH]): the calling folder's targets (and its subfolders') are test code,
# or with BENCH benchmark harness code.
function(vek_light_test_code)
  if(VEK_LIGHT_TEST_CODE)
    if("BENCH" IN_LIST ARGN)
      set(flags ${VEK_BENCH_CODE_OPT})
    else()
      set(flags ${VEK_TEST_CODE_OPT})
    endif()
    foreach(flag IN LISTS flags)
      add_compile_options($<$<CONFIG:RelWithDebInfo,Release>:${flag}>)
    endforeach()
  endif()
endfunction()

# vek_test_compiler(): the calling folder's targets (and its subfolders') are test code, compiled
# by VEK_TEST_CXX where one is in use (see above).
function(vek_test_compiler)
  if(VEK_TEST_CXX_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${VEK_TEST_CXX_LAUNCHER}" PARENT_SCOPE)
  endif()
endfunction()

# vek_build_compiler(<target>...): test code that the build's compiler compiles all the same: code
# that calls Asio's separately compiled functions (src/net/asio_impl.cpp), whose names the two
# compilers mangle apart, so clang's calls would not link.
function(vek_build_compiler)
  if(VEK_TEST_CXX_LAUNCHER)
    set_target_properties(${ARGN} PROPERTIES CXX_COMPILER_LAUNCHER "${_VEK_BUILD_LAUNCHER}")
  endif()
endfunction()

# A test program's files build in batches, VEK_UNITY_BATCH files to a unit: the batch parses
# GoogleTest, the harness and the headers under test once instead of once a file. Files of one
# program then meet in one unit, anonymous namespaces and all, so each file's helpers need names
# of their own within its program. Eight files to a unit took 9 % (tests/ui) to 38 % (tests/app/window)
# less CPU than two units of four; the window tests' harness headers are the heavy part.
option(VEK_UNITY_TESTS "Build the test programs in unity batches" ON)
set(VEK_UNITY_BATCH 8 CACHE STRING "Test files compiled together in one unity unit")

# vek_unity_test(<target>): builds the test program in batches when VEK_UNITY_TESTS is on.
function(vek_unity_test target)
  _vek_unity(${target} VEK_UNITY_TESTS ${VEK_UNITY_BATCH})
endfunction()

# The program's modules build in unity batches too, VEK_UNITY_MODULE_BATCH files to a unit: a
# module's files include much the same headers (Qt, the JSON and formatting libraries, the module's
# own), and at -O2 every unit also optimised again each inline function of those headers it used.
# Four files to a unit took about 40 % less CPU than the files one by one (src/app), eight a further
# quarter to two fifths less than two units of four, and sixteen 12 % less again than eight (the
# modules at CI's -Og: 611 against 697 CPU-s). Files of one module then need file-local names of
# their own, as test files do; a file that cannot share a unit (a macro it defines, say) can be left
# out with the SKIP_UNITY_BUILD_INCLUSION source property. A change to one file rebuilds its batch.
option(VEK_UNITY_MODULES "Build the program's modules in unity batches" ON)
set(VEK_UNITY_MODULE_BATCH 16 CACHE STRING "Module files compiled together in one unity unit")

# Every file of the App (src/app), of its tests (tests/app) and of the window walks (tests/e2e)
# parses much of the App, which is most of what a batch of them costs; their batch sizes are set
# apart from the others'. The window walks build in one batch: 47 s of CPU against 73 s for two
# batches of eight. src/app batches by folder (vek_unity_kinds FOLDERS PACK), whole folders sharing
# a batch of at most 32 files (each batch parses the App's headers and the toolkit's, about 12 s):
# 6 objects, 513 s of CPU against 540 s for 8 of at most 24 and 831 s for 25 of one or two folders
# each; a change to a feature's record rebuilds its batch, the App's own and the composition root.
# Twenty-four files to a batch of its tests (each parses about 26 s of the App's and the harness's
# headers at -O0): 4 objects, 466 s against 520 s for 7 of sixteen; a change to one file rebuilds
# a larger batch.
set(VEK_UNITY_APP_BATCH 32 CACHE STRING "Files of src/app compiled together in one unity unit")
set(VEK_UNITY_APP_TEST_BATCH 24 CACHE STRING "Files of tests/app compiled together in one unity unit")
set(VEK_UNITY_E2E_BATCH 16 CACHE STRING "Window walks (tests/e2e) compiled together in one unity unit")

# vek_unity_module(<target>): builds the module in batches when VEK_UNITY_MODULES is on.
function(vek_unity_module target)
  _vek_unity(${target} VEK_UNITY_MODULES ${VEK_UNITY_MODULE_BATCH})
endfunction()

# vek_unity_kinds(<target> SWITCH <var> BATCH <n> APART <regex>... [ORDER <regex>...] SOURCES <file>...):
# batches the target's files (when the switch is on) by what they include rather than by name: the
# files with a line matching the first APART regex (an #include of a heavy, often changed header)
# fill batches of their own, those matching the next (and not the first) others, and so on, the
# rest others again; within each kind the files matching the first ORDER regex come first, then
# those matching the next, and so on, then the rest. A change to an APART header then rebuilds only
# the batches that read it, and a change to an ORDER header a batch or two of each kind.
# With FOLDERS, the files of one folder (the first folder under the calling folder, or the calling
# folder itself) fill batches of their own, ordered within the folder by kind and then by ORDER: a
# change to a header only one folder reads rebuilds only that folder's batches. With PACK as well,
# whole folders share a batch while they fit in it (a folder larger than a batch fills batches of
# its own, evenly): small features then stop paying each for the headers every batch parses.
# With FOLDERS, the files of a folder below that match an OWN regex batch with the calling folder's
# own (those that read what only the calling folder's files read, in a batch that changes with it).
function(vek_unity_kinds target)
  cmake_parse_arguments(U "FOLDERS;PACK" "SWITCH;BATCH" "APART;ORDER;OWN;SOURCES" ${ARGN})
  if(NOT ${U_SWITCH})
    return()
  endif()
  # The kinds' group names: apart, apart1, apart2, ... for the APART regexes, then rest.
  set(kinds "")
  set(k 0)
  foreach(re IN LISTS U_APART)
    if(k EQUAL 0)
      list(APPEND kinds apart)
    else()
      list(APPEND kinds apart${k})
    endif()
    math(EXPR k "${k} + 1")
  endforeach()
  list(LENGTH U_ORDER n_order)
  foreach(src IN LISTS U_SOURCES)
    set(kind rest)
    foreach(re name IN ZIP_LISTS U_APART kinds)
      file(STRINGS "${src}" hit REGEX "${re}" LIMIT_COUNT 1)
      if(hit)
        set(kind ${name})
        break()
      endif()
    endforeach()
    set(rank ${n_order})
    set(r 0)
    foreach(re IN LISTS U_ORDER)
      file(STRINGS "${src}" hit REGEX "${re}" LIMIT_COUNT 1)
      if(hit)
        set(rank ${r})
        break()
      endif()
      math(EXPR r "${r} + 1")
    endforeach()
    set(folder "")
    if(U_FOLDERS)
      file(RELATIVE_PATH rel "${CMAKE_CURRENT_SOURCE_DIR}" "${src}")
      if(rel MATCHES "^([^/]+)/")
        set(folder "${CMAKE_MATCH_1}_")
        foreach(re IN LISTS U_OWN)
          file(STRINGS "${src}" hit REGEX "${re}" LIMIT_COUNT 1)
          if(hit)
            set(folder "")
            break()
          endif()
        endforeach()
        if(folder)
          list(APPEND folders ${CMAKE_MATCH_1})
        endif()
      endif()
    endif()
    list(APPEND _${folder}${kind}_${rank} "${src}")
  endforeach()
  _vek_unity(${target} ${U_SWITCH} ${U_BATCH})
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  # The batches: per folder when FOLDERS is given (the calling folder's own files first, as "app"),
  # each filled kind by kind; else per kind.
  if(U_FOLDERS)
    list(REMOVE_DUPLICATES folders)
    list(SORT folders)
    set(packed "")
    set(n_pack 0)
    foreach(folder IN ITEMS "" LISTS folders)
      if(folder STREQUAL "")
        set(key "")
        set(group_name app)
      else()
        set(key "${folder}_")
        set(group_name ${folder})
      endif()
      set(files "")
      foreach(kind IN LISTS kinds ITEMS rest)
        foreach(rank RANGE ${n_order})
          list(APPEND files ${_${key}${kind}_${rank}})
        endforeach()
      endforeach()
      if(NOT U_PACK)
        _vek_unity_fill(${target} ${U_BATCH} TRUE ${group_name} ${files})
        continue()
      endif()
      # Packing: the folder joins the open batch when it fits, else the open batch is closed.
      list(LENGTH files n_files)
      if(n_files GREATER U_BATCH)
        _vek_unity_fill(${target} ${U_BATCH} TRUE ${group_name} ${files})
        continue()
      endif()
      list(LENGTH packed n_packed)
      math(EXPR together "${n_packed} + ${n_files}")
      if(together GREATER U_BATCH)
        _vek_unity_fill(${target} ${U_BATCH} TRUE pack${n_pack} ${packed})
        math(EXPR n_pack "${n_pack} + 1")
        set(packed "")
      endif()
      list(APPEND packed ${files})
    endforeach()
    if(U_PACK)
      _vek_unity_fill(${target} ${U_BATCH} TRUE pack${n_pack} ${packed})
    endif()
  else()
    foreach(kind IN LISTS kinds ITEMS rest)
      set(files "")
      foreach(rank RANGE ${n_order})
        list(APPEND files ${_${kind}_${rank}})
      endforeach()
      _vek_unity_fill(${target} ${U_BATCH} FALSE ${kind} ${files})
    endforeach()
  endif()
endfunction()

# _vek_unity_fill(<target> <batch> <even> <name> <file>...): the files in order in the unity groups
# <name>_0, <name>_1, ..., <batch> to a group; with <even> true as few groups, filled evenly (13
# files at 12 to a batch make groups of 7 and 6, not 12 and 1).
function(_vek_unity_fill target batch even name)
  list(LENGTH ARGN count)
  if(count EQUAL 0)
    return()
  endif()
  math(EXPR groups "(${count} + ${batch} - 1) / ${batch}")
  set(i 0)
  foreach(src IN LISTS ARGN)
    if(even)
      math(EXPR n "${i} * ${groups} / ${count}")
    else()
      math(EXPR n "${i} / ${batch}")
    endif()
    set_source_files_properties("${src}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${name}_${n}")
    math(EXPR i "${i} + 1")
  endforeach()
endfunction()

# _vek_unity(<target> <switch> <batch>): batches the target's files when the switch is on.
function(_vek_unity target switch batch)
  if(NOT ${switch})
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  # GCC takes a batched file for a header, and a header's types may not hold a file's own
  # (anonymous-namespace) types without its -Wsubobject-linkage warning; in a batch they may.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# Precompiled headers. The program's units build without one by default: with GCC 12 a unit that
# loaded the shared header (the headers below, 113 MB; 149 MB with GoogleTest) cost more than the
# same unit parsing what it includes itself: about 1-2 s of system time to map it, and at -O2 several
# seconds more of compile time even in units that use none of it (src/app/core/hash.cpp 9.1 s of CPU
# with it, 0.5 s without; src/app/dispatch.cpp 60 s against 32 s; src/protocol/http.cpp, all JSON,
# 21 s against 15 s); a header of the standard headers alone came out even for them.
# VEK_USE_PCH=ON brings the shared header back for every target.
option(VEK_USE_PCH "Compile the common headers once into a shared precompiled header" OFF)
# The test programs do share one (VEK_TEST_PCH, on by default): the standard headers below with
# GoogleTest and GoogleMock, which every test file parses, and without the JSON and formatting
# libraries. A batch of four test files then took a fifth to a quarter less CPU (tests/protocol's
# first batch 99 s against 75 s, tests/ui's 16.7 s against 13.3 s) for 13 s once for the header.
option(VEK_TEST_PCH "Give the test programs a shared precompiled header of the standard headers and GoogleTest" ON)

# The standard headers nearly every file includes, and with them the heavy libraries many include.
set(VEK_PCH_STD_HEADERS
  <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <optional> <set>
  <string> <string_view> <unordered_map> <utility> <variant> <vector>)
set(VEK_PCH_HEADERS ${VEK_PCH_STD_HEADERS} <nlohmann/json.hpp> <fmt/format.h>)

# vek_define_pch([NAME name] [TESTS] [HEADERS h...] [LIBS l...]): a target that owns a shared
# precompiled header, compiled once for the whole build; every target that names it reuses its
# artifact. It holds the common headers (VEK_USE_PCH) or, for TESTS under VEK_TEST_PCH alone, the
# standard ones, plus HEADERS. It links what defines the macros its headers read (fmt's
# FMT_SHARED, and LIBS'), and every target that reuses it links the same.
function(vek_define_pch)
  cmake_parse_arguments(P "TESTS" "NAME" "HEADERS;LIBS" ${ARGN})
  if(NOT P_NAME)
    set(P_NAME vek_pch)
  endif()
  if(VEK_USE_PCH)
    set(_headers ${VEK_PCH_HEADERS})
  elseif(P_TESTS AND VEK_TEST_PCH)
    set(_headers ${VEK_PCH_STD_HEADERS})
  else()
    return()
  endif()
  if(TARGET ${P_NAME})
    return()
  endif()
  set(_src "${CMAKE_BINARY_DIR}/${P_NAME}.cpp")
  if(NOT EXISTS "${_src}")
    file(WRITE "${_src}" "// The translation unit a shared precompiled header is built for.\n")
  endif()
  add_library(${P_NAME} OBJECT "${_src}")
  target_link_libraries(${P_NAME} PUBLIC nlohmann_json::nlohmann_json fmt::fmt ${P_LIBS})
  _vek_warnings(${P_NAME})
  target_precompile_headers(${P_NAME} PRIVATE ${_headers} ${P_HEADERS})
endfunction()

function(_vek_warnings target)
  # Designated initializers leave members at their defaults on purpose; GCC 12 and clang warn
  # about each member left out. GCC 12 also reports out-of-bounds copies inside std::string's
  # operator+ that cannot happen (a known false positive of its -Warray-bounds at -O2).
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wno-missing-field-initializers>
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-array-bounds>)
  if(VEK_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# vek_target_defaults(<target> [PCH name]): warnings and the precompiled heavy headers (the shared
# vek_pch, or the one named, which must link nothing the target does not).
function(vek_target_defaults target)
  cmake_parse_arguments(D "" "PCH" "" ${ARGN})
  if(NOT D_PCH)
    set(D_PCH vek_pch)
  endif()
  _vek_warnings(${target})
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  # Every target may use the JSON and formatting libraries (and was given them with the header).
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
  if(TARGET ${D_PCH})
    target_precompile_headers(${target} REUSE_FROM ${D_PCH})
  elseif(VEK_USE_PCH)
    target_precompile_headers(${target} PRIVATE ${VEK_PCH_HEADERS})
  endif()
endfunction()

# vek_embed_files(<target> NAME <function> NAMESPACE <ns> BASE <dir> FILES <file>...): compiles
# the files (paths relative to BASE) into <target> as bytes. The generated unit defines
#   std::span<const veknative::net::EmbeddedFile> <ns>::<function>()
# listing them in the order given, each under its path relative to BASE. A changed file makes
# CMake regenerate the unit.
function(vek_embed_files target)
  cmake_parse_arguments(E "" "NAME;NAMESPACE;BASE" "FILES" ${ARGN})
  if(NOT E_FILES OR NOT E_NAME OR NOT E_NAMESPACE OR NOT E_BASE)
    message(FATAL_ERROR "vek_embed_files(${target}): NAME, NAMESPACE, BASE and at least one file are needed")
  endif()
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/${E_NAME}_embedded.cpp")
  set(_arrays "")
  set(_entries "")
  set(_i 0)
  foreach(_f IN LISTS E_FILES)
    set(_full "${E_BASE}/${_f}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_full}")
    file(READ "${_full}" _hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
    # A trailing zero keeps an empty file's array valid; it is not counted in the size.
    string(APPEND _arrays "const unsigned char k${_i}[] = {${_bytes}0x00};\n")
    string(APPEND _entries "    {\"${_f}\", k${_i}, sizeof(k${_i}) - 1},\n")
    math(EXPR _i "${_i} + 1")
  endforeach()
  file(WRITE "${_out}.new"
    "// Generated by vek_embed_files from ${E_BASE}.\n#include <span>\n\n#include \"net/embedded_file.hpp\"\n\n"
    "namespace ${E_NAMESPACE} {\nnamespace {\n${_arrays}const ::veknative::net::EmbeddedFile kFiles[] = {\n${_entries}};\n"
    "}  // namespace\n\nstd::span<const ::veknative::net::EmbeddedFile> ${E_NAME}() { return kFiles; }\n\n"
    "}  // namespace ${E_NAMESPACE}\n")
  file(COPY_FILE "${_out}.new" "${_out}" ONLY_IF_DIFFERENT)
  target_sources(${target} PRIVATE "${_out}")
  # Compiled apart from the module's batches, which would name it by its path in this build's folder:
  # a batch then reads alike in every build folder, and the compiler cache serves it to any of them.
  set_source_files_properties("${_out}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
