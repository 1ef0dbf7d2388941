# zelto_unit(<name> SOURCES...): one subsystem's OBJECT library.
function(zelto_unit name)
  add_library(zelto_${name} OBJECT ${ARGN})
  target_include_directories(zelto_${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zelto_${name} PUBLIC TIFF::TIFF GeoTIFF::GeoTIFF PROJ::proj)
  target_compile_definitions(zelto_${name} PUBLIC ZELTO_BUILDING_MODULE)
  # As libtiff's and GDAL's fuzz builds do: an unsigned wrap in the module's
  # own arithmetic is a finding, unless marked ZELTO_WRAPS_ON_PURPOSE.
  if(ZELTO_BUILD_FUZZ)
    target_compile_options(zelto_${name} PRIVATE -fsanitize=unsigned-integer-overflow
                           -fno-sanitize-recover=unsigned-integer-overflow
                           -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/ubsan_ignore.txt)
  endif()
endfunction()
