# 32-bit Windows, the host's own platform: i686 mingw-w64 with the posix
# thread model (GoogleTest needs std::mutex), static dependencies from
# ZELTO_WIN32_DEPS (scripts/win32-deps.sh), tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(zelto_triplet i686-w64-mingw32)
set(CMAKE_C_COMPILER ${zelto_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${zelto_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${zelto_triplet}-windres)
# Doubles as x86-64 computes them (SSE2, no x87 excess precision), so that
# colour conversions give the same bytes as the Linux module; every PC that
# runs a supported Windows has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

if(NOT ZELTO_WIN32_DEPS)
  if(DEFINED ENV{ZELTO_WIN32_DEPS})
    set(ZELTO_WIN32_DEPS $ENV{ZELTO_WIN32_DEPS})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(ZELTO_WIN32_DEPS $ENV{XDG_CACHE_HOME}/zelto-win32/prefix)
  else()
    set(ZELTO_WIN32_DEPS $ENV{HOME}/.cache/zelto-win32/prefix)
  endif()
endif()
set(ZELTO_WIN32_DEPS ${ZELTO_WIN32_DEPS} CACHE PATH "Prefix of the static Windows dependencies")
# try_compile projects get the toolchain file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZELTO_WIN32_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${zelto_triplet} ${ZELTO_WIN32_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static everywhere: the DLL and the programs import system DLLs only.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

find_program(ZELTO_WINE NAMES wine wine-stable)
if(ZELTO_WINE)
  # Written by the project (cmake/WineTests.cmake).
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()
