# The packages a person installs, made by CPack from what `cmake --install` puts in place (the
# version is the project's own): on Linux a Debian package, on Windows a zip to unpack anywhere
# and an installer with a Start-menu entry and an uninstaller. scripts/package runs CPack for
# each build and collects the packages in build/packages/.

set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "the Quorvel developers")
set(CPACK_PACKAGE_CONTACT "the Quorvel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "keep a small data file on paper as a spiral of dots, and read it back from a scan")
# Built with debug information for the tests; a package carries the programs without it.
set(CPACK_STRIP_FILES ON)
# Per generator settings that only exist while CPack runs (the installer's file name).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/packaging-run.cmake)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(qv_arch win64)
    # Debian's NSIS has the 64-bit stubs and plug-ins: the installer runs under 64-bit Windows
    # (and wine64) without the 32-bit subsystem, and writes to the 64-bit registry view.
    set(qv_nsis_target "Target amd64-unicode")
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  else()
    set(qv_arch win32)
    set(qv_nsis_target "Unicode true")
  endif()
  # CPack's uninstaller removes the program's own key under the vendor's but leaves the vendor's
  # key behind, empty; it goes too once the rest is gone (four backslashes make one in the script).
  set(CPACK_NSIS_DEFINES "${qv_nsis_target}
Function un.onUninstSuccess
  DeleteRegKey /ifempty SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}'
FunctionEnd")
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_PACKAGE_FILE_NAME quorvel-${PROJECT_VERSION}-${qv_arch})

  # A short README beside the programs, with Windows line ends so that Notepad shows its lines.
  set(qv_readme ${CMAKE_BINARY_DIR}/generated/README.txt)
  set(QV_PACKAGE_ARCH ${qv_arch})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in ${qv_readme} @ONLY
    NEWLINE_STYLE CRLF)
  install(FILES ${qv_readme} DESTINATION ${QUORVEL_INSTALL_DIR})

  set(CPACK_NSIS_PACKAGE_NAME "Quorvel ${PROJECT_VERSION}")
  set(CPACK_NSIS_DISPLAY_NAME "Quorvel ${PROJECT_VERSION}")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY Quorvel)
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Quorvel)
  set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
  set(CPACK_NSIS_MUI_ICON ${QUORVEL_ICO})
  set(CPACK_NSIS_MUI_UNIICON ${QUORVEL_ICO})
  set(CPACK_NSIS_INSTALLED_ICON_NAME quorvelw.exe)
  # The Start menu opens the dialog program; the console program is used from a prompt.
  set(CPACK_NSIS_MENU_LINKS quorvelw.exe Quorvel README.txt "Quorvel README")
  set(CPACK_NSIS_COMPRESSOR lzma)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # quorvel_<version>_<arch>.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Depends comes from dpkg-shlibdeps, which reads the libraries every packaged program and
  # plug-in needs; nothing of it is typed by hand.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The dialogs' Japanese texts render in the IPA fonts.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, fonts-ipafont-mincho")
  # The summary above is the first line; this is the rest.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvel packs a file's name and contents into a payload and turns every bit into a round dot
laid out in a tight spiral around a large start dot. Output plug-ins draw the chain as a 1-bit
bitmap, a LaTeX picture or a labelled PDF page to print; reading imports a scanned picture
(BMP, PNG, JPEG, TIFF, PNM, GIF, WebP, HEIC, or every page of a PDF) and writes the file
back. Short notes, configuration files and keys up to about 3 KB fit.
.
This package holds the console program quorvel, the dialog program quorvelw and their
plug-ins, which live together in /usr/lib/quorvel.")
endif()

include(CPack)
