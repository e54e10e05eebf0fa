# Read by CPack once for each generator as it runs: the installer and the zip of one build
# would otherwise share their name but for the extension.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
