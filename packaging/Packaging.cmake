# Desktop integration and the Debian package. The executable's own install
# rule sits next to its target in the top-level CMakeLists.txt.

set(RZ_APP_ID de.kaldor.Rurezada)
set(RZ_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
if(NOT DEFINED RZ_ICON_SIZES)
  set(RZ_ICON_SIZES 16 32 48 64 128 256)
endif()

install(FILES ${RZ_PACKAGING_DIR}/${RZ_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${RZ_PACKAGING_DIR}/${RZ_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(n IN LISTS RZ_ICON_SIZES)
  install(FILES ${RZ_PACKAGING_DIR}/icons/hicolor/${n}x${n}/apps/rurezada.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${n}x${n}/apps)
endforeach()
install(FILES ${RZ_PACKAGING_DIR}/icons/rurezada.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Windows: the frame loads the icon resource "Tovrin" (packaging/icons/
# rurezada.ico, made by render.sh). The path is written absolute so that
# every resource compiler finds the icon.
if(WIN32)
  set(_rz_rc ${PROJECT_BINARY_DIR}/generated/rurezada.rc)
  file(CONFIGURE OUTPUT ${_rz_rc}
       CONTENT "Tovrin ICON \"${RZ_PACKAGING_DIR}/icons/rurezada.ico\"\n")
  target_sources(rurezada PRIVATE ${_rz_rc})
endif()

# The homepage is written once, in the metainfo file.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${RZ_PACKAGING_DIR}/${RZ_APP_ID}.metainfo.xml)
file(STRINGS ${RZ_PACKAGING_DIR}/${RZ_APP_ID}.metainfo.xml _rz_url_line
     REGEX "<url type=\"homepage\">")
string(REGEX REPLACE ".*<url type=\"homepage\">([^<]*)</url>.*" "\\1"
       RZ_HOMEPAGE "${_rz_url_line}")

# Debian package: `cpack -G DEB` in the build folder gives
# rurezada_<version>_<arch>.deb, its dependencies found by dpkg-shlibdeps.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME rurezada)
set(CPACK_PACKAGE_VENDOR Kaldor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kaldor <rurezada@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${RZ_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "address book that keeps its contacts in a CSV file")
set(CPACK_PACKAGE_DESCRIPTION
"Rurezada is a desktop address book for one user with a German user
interface. All addresses live in a single CSV file, shown as a list next to
a form for editing one address at a time. Addresses can be searched,
filled, replaced, imported from other CSV files, copied to the clipboard,
exported as XML and mailed to.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME rurezada)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${RZ_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded when the sync first needs them, so dpkg-shlibdeps does not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libssl3, libsecret-1-0")
# The toolkit's own texts (its messages and dialogs) in the desktop's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS wx3.2-i18n)
include(CPack)
