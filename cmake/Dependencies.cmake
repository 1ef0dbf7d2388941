# Every library the module, the host and the tests link, in one place.
find_package(TIFF 4.0 REQUIRED)

# Debian's libgeotiff-dev ships neither a .pc file nor a CMake package.
find_path(GEOTIFF_INCLUDE_DIR NAMES geotiff.h xtiffio.h PATH_SUFFIXES geotiff libgeotiff REQUIRED)
find_library(GEOTIFF_LIBRARY NAMES geotiff REQUIRED)
if(NOT TARGET GeoTIFF::GeoTIFF)
  add_library(GeoTIFF::GeoTIFF UNKNOWN IMPORTED)
  set_target_properties(GeoTIFF::GeoTIFF PROPERTIES
    IMPORTED_LOCATION "${GEOTIFF_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${GEOTIFF_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES TIFF::TIFF)
endif()

# PROJ computes every projection, in both builds. Its package file refuses
# every cross build, the i386 preset's among them: found by its files there.
find_package(PROJ CONFIG QUIET)
if(NOT TARGET PROJ::proj)
  find_path(PROJ_INCLUDE_DIR NAMES proj.h REQUIRED)
  find_library(ZELTO_PROJ_LIBRARY NAMES proj REQUIRED)
  add_library(PROJ::proj UNKNOWN IMPORTED)
  set_target_properties(PROJ::proj PROPERTIES
    IMPORTED_LOCATION "${ZELTO_PROJ_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${PROJ_INCLUDE_DIR}")
  if(WIN32)
    # Static, from scripts/win32-deps.sh: it needs SQLite to link, and its
    # user-folder lookup SHELL32.
    find_library(ZELTO_SQLITE3_LIBRARY NAMES sqlite3 REQUIRED)
    set_property(TARGET PROJ::proj PROPERTY INTERFACE_LINK_LIBRARIES "${ZELTO_SQLITE3_LIBRARY};shell32")
  endif()
endif()

if(WIN32)
  # Static libraries name none of their own dependencies: libtiff needs its
  # codecs' libraries (the ones Debian's libtiff links on Linux); libgeotiff
  # PROJ. The import library of zlib1.dll sits beside the static one.
  find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
  find_package(ZLIB REQUIRED)
  set(zelto_tiff_codecs "")
  foreach(codec jpeg zstd lzma webp deflate Lerc jbig)
    find_library(ZELTO_${codec}_LIBRARY NAMES ${codec} REQUIRED)
    list(APPEND zelto_tiff_codecs ${ZELTO_${codec}_LIBRARY})
  endforeach()
  set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${zelto_tiff_codecs} ZLIB::ZLIB)
  set_property(TARGET GeoTIFF::GeoTIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES PROJ::proj)
endif()

if(ZELTO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
