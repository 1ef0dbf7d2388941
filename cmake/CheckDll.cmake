# cmake -DDLL=... -DOBJDUMP=... -P CheckDll.cmake
# The DLL a user installs imports system DLLs only, and exports exactly the
# host's entry points: each under its plain and underscore name, and the two
# C++ ones under both tool chains' spellings.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

# SHELL32: PROJ links its lookup of the user's data folder, which the module never makes.
set(allowed KERNEL32.dll msvcrt.dll USER32.dll ADVAPI32.dll SHELL32.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(bad "")
foreach(line ${imports})
  string(REPLACE "DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  message(STATUS "imports ${name}")
  list(FIND allowed ${name} found)
  if(found EQUAL -1)
    list(APPEND bad ${name})
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "imports outside the system DLLs: ${bad}")
endif()

set(entries Abre_Raster Abre_Zona Cierra_Raster GetTipoArchivos Init Lee_Calibracion Save_Raster_AddLines
            Save_Raster_Close Save_Raster_Create Version VersionStr)
set(expected
  "@Get_TIFF_Error$qv" "@Lee_GeoTIFF$qpxcp16TDatosGeoTiffDLLr7DString"
  _Z11Lee_GeoTIFFPKcP16TDatosGeoTiffDLLR7DString _Z14Get_TIFF_Errorv)
foreach(e ${entries})
  list(APPEND expected ZeltoPlugIn_${e} _ZeltoPlugIn_${e})
endforeach()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([ \t]+\\[[^\n]+\n)+" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
set(exported "")
foreach(row ${rows})
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND exported "${name}")
endforeach()
list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports differ.\n  exported: ${exported}\n  expected: ${expected}")
endif()
list(LENGTH exported n)
message(STATUS "${n} exports, as expected")
