#!/bin/sh
# The compiler launcher of test code (cmake/VekCommon.cmake, vek_test_compiler): CMake gives the
# build's compiler and its arguments; the unit is compiled by clang++ instead, through ccache when
# it is named. GCC's own options (its collector's tuning, the unity batches' -Wsubobject-linkage,
# -Winvalid-pch) are left out; everything else, warnings as errors among it, is clang's as given.
# A unit finds the shared precompiled header as GCC does (`-include cmake_pch.hxx` finds
# cmake_pch.hxx.gch beside it, here clang's). The header's own compile includes its text alone (the
# driver would take the last one built for it) and records no times of the headers it holds (clang
# would take one from the cache, or from another build folder's configure, as out of date).
#   vek_test_cxx.sh CACHE|- CLANG COMPILER ARG...
cache=$1
clang=$2
shift 3
header=""
for arg do
  case $arg in
    c++-header) header=1 ;;
  esac
done
include=""
for arg do
  shift
  if [ -n "$include" ]; then
    set -- "$@" -Xclang "$arg"
    include=""
    continue
  fi
  case $arg in
    --param=* | -Wno-subobject-linkage | -Winvalid-pch) ;;
    -include)
      if [ -n "$header" ]; then
        set -- "$@" -Xclang -include
        include=1
      else
        set -- "$@" "$arg"
      fi
      ;;
    *) set -- "$@" "$arg" ;;
  esac
done
if [ -n "$header" ]; then
  set -- "$@" -Xclang -fno-pch-timestamp
fi
if [ "$cache" = - ]; then
  exec "$clang" "$@"
fi
exec "$cache" "$clang" "$@"
