# The Windows installer: `cmake --build --preset windows --target msi` makes
# selvano-gkt-proxy-<version>-x64.msi with Debian's wixl (packaging/windows/), signed when
# the environment names a key (packaging/windows/sign.sh). The program inside keeps the
# project's version, also in a package built with another version.
set(SELVANO_MSI_VERSION "" CACHE STRING
  "Version of the Windows installer (major.minor.build); empty takes the project's. The tests build a higher one to upgrade with.")

set(msi_version "${SELVANO_MSI_VERSION}")
if(msi_version STREQUAL "")
  set(msi_version "${PROJECT_VERSION}")
endif()
# Windows Installer compares three fields only: at most 255.255.65535.
if(NOT msi_version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$"
   OR CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 65535)
  message(FATAL_ERROR "SELVANO_MSI_VERSION \"${msi_version}\" is no installer version (major.minor.build, at most 255.255.65535)")
endif()

set(msi_file "${CMAKE_BINARY_DIR}/${PROJECT_NAME}-${msi_version}-x64.msi")
set(msi_source "${PROJECT_SOURCE_DIR}/packaging/windows/selvano-gkt-proxy.wxs")
set(msi_script "${PROJECT_SOURCE_DIR}/packaging/windows/build-msi.sh")
add_custom_command(
  OUTPUT "${msi_file}"
  COMMAND "${msi_script}" "${msi_source}" "$<TARGET_FILE:selvano-gkt-proxy>" "${msi_version}" "${msi_file}"
          "${PROJECT_VERSION}.0"
  DEPENDS selvano-gkt-proxy "${msi_source}" "${msi_script}" "${PROJECT_SOURCE_DIR}/packaging/windows/sign.sh"
  COMMENT "Building ${PROJECT_NAME}-${msi_version}-x64.msi"
  VERBATIM)
add_custom_target(msi DEPENDS "${msi_file}")
