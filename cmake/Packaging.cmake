# Debian packages, one per install component:
#   velmora-cli  the headless tool, its man pages and shell completion
#   velmora      the desktop program with its desktop entry and icon
# `cpack -G DEB` in a Release build tree (see packaging/build-debs.sh); the
# libraries they need are found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "the Velmora developers")
set(CPACK_PACKAGE_CONTACT "the Velmora developers <velmora@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Rectify scanned topographic map sheets into map-aligned GeoTIFFs")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(TARGET velmora)
  list(APPEND CPACK_COMPONENTS_ALL gui)
endif()
set(CPACK_COMPONENT_CLI_DESCRIPTION "Headless tool: extract the corners and kilometre grid of a scanned sheet and rectify it")
set(CPACK_COMPONENT_GUI_DESCRIPTION "Desktop program (Qt 6): check and correct control points, then rectify")
set(CPACK_DEBIAN_CLI_PACKAGE_NAME velmora-cli)
set(CPACK_DEBIAN_GUI_PACKAGE_NAME velmora)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION science)
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
