# Read by CPack once for each generator as it runs.
if(CPACK_GENERATOR STREQUAL "NSIS")
  # The installer and the zip of one build would otherwise share their name.
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  # The zip unpacks into one folder of its own name.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
