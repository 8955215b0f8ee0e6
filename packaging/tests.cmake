# Packaging checks, label "packaging": the icon compiled into the program,
# the desktop entry and metainfo as the desktop's own validators see them,
# an install into a temporary prefix, and the Debian package installed and
# started for real (packaging/test-deb.sh; needs root, else skipped).

set(_rz_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_rz_id de.kaldor.Rurezada)

rz_add_test(test_icon LABEL packaging SOURCES ${_rz_pkg}/tests/test_icon.cpp)
target_compile_definitions(test_icon PRIVATE RZ_ICON_DIR="${_rz_pkg}/icons")

# A validator missing from the machine skips its test instead of passing it.
function(rz_tool_test name tool)
  find_program(_rz_tool_${name} ${tool})
  if(_rz_tool_${name})
    add_test(NAME ${name} COMMAND ${_rz_tool_${name}} ${ARGN})
  else()
    add_test(NAME ${name} COMMAND sh -c "echo '${tool} not found (scripts/setup.sh installs it)'; exit 77")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS packaging SKIP_RETURN_CODE 77)
endfunction()

rz_tool_test(packaging.desktop desktop-file-validate ${_rz_pkg}/${_rz_id}.desktop)
# Fails on warnings and errors; infos and pedantic notes pass.
rz_tool_test(packaging.metainfo appstreamcli validate --no-net ${_rz_pkg}/${_rz_id}.metainfo.xml)

add_test(NAME packaging.install
         COMMAND sh ${_rz_pkg}/test-install.sh ${PROJECT_BINARY_DIR})
set_tests_properties(packaging.install PROPERTIES LABELS packaging TIMEOUT 300)

add_test(NAME packaging.deb
         COMMAND sh ${_rz_pkg}/test-deb.sh ${PROJECT_BINARY_DIR})
set_tests_properties(packaging.deb PROPERTIES
  LABELS packaging SKIP_RETURN_CODE 77 TIMEOUT 900 RUN_SERIAL ON)
