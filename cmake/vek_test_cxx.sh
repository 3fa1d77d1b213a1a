#!/bin/sh
# The compiler launcher of test code (cmake/VekCommon.cmake, vek_test_compiler): CMake gives the
# build's compiler and its arguments; the unit is compiled by clang++ instead, through ccache when
# it is named. GCC's own options (its collector's tuning, the unity batches' -Wsubobject-linkage,
# -Winvalid-pch) are left out; everything else, warnings as errors among it, is clang's as given.
#   vek_test_cxx.sh CACHE|- CLANG COMPILER ARG...
cache=$1
clang=$2
shift 3
for arg do
  shift
  case $arg in
    --param=* | -Wno-subobject-linkage | -Winvalid-pch) ;;
    *) set -- "$@" "$arg" ;;
  esac
done
if [ "$cache" = - ]; then
  exec "$clang" "$@"
fi
exec "$cache" "$clang" "$@"
