# The application icon compiled into the program: the PNGs under
# packaging/icons/hicolor become byte arrays (aqIconData.h/.cpp in the build
# folder) that aqAppIcons() decodes. The PNGs are committed, so building
# needs no SVG renderer.

set(RZ_ICON_SIZES 16 32 48 64 128 256)
set(RZ_ICON_DIR ${PROJECT_SOURCE_DIR}/packaging/icons)

set(_rz_icon_pngs "")
foreach(n IN LISTS RZ_ICON_SIZES)
  list(APPEND _rz_icon_pngs ${RZ_ICON_DIR}/hicolor/${n}x${n}/apps/rurezada.png)
endforeach()

set(_rz_gen ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${_rz_gen})
string(REPLACE ";" "$<SEMICOLON>" _rz_keys_arg "${RZ_ICON_SIZES}")
string(REPLACE ";" "$<SEMICOLON>" _rz_files_arg "${_rz_icon_pngs}")

add_custom_command(
  OUTPUT ${_rz_gen}/aqIconData.cpp ${_rz_gen}/aqIconData.h
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE=${_rz_gen}/aqIconData.cpp
          -DHEADER=${_rz_gen}/aqIconData.h
          -DSYMBOL=aqIconPngs
          -DKEYS=${_rz_keys_arg}
          -DFILES=${_rz_files_arg}
          -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
  DEPENDS ${_rz_icon_pngs} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
  COMMENT "Embedding the application icon"
  VERBATIM)

target_sources(rurezada_core PRIVATE ${_rz_gen}/aqIconData.cpp ${_rz_gen}/aqIconData.h)
target_include_directories(rurezada_core PRIVATE ${_rz_gen})
# Plain byte arrays: no need for the toolkit's precompiled header.
set_source_files_properties(${_rz_gen}/aqIconData.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
