# Where an install puts the program and its documents, and the packages CPack makes of them: a zip
# for Windows, a Debian package for Linux.

include(GNUInstallDirs)
# A Windows user unpacks the zip into one folder and puts the vendor's DLL beside the program, so
# nothing there is split into bin/ and share/; these shadow the cached GNU folders on purpose.
if(WIN32)
  set(CMAKE_INSTALL_BINDIR .)
  set(CMAKE_INSTALL_DOCDIR .)
endif()

set(PROGRAMMER_PACKAGE_MAINTAINER "Vornelikon <${PROGRAMMER_SUPPORT_EMAIL}>" CACHE STRING
    "Maintainer field of the Debian package, as \"Name <address>\"")

# Both packages hold the README, the change log and the licence, with the notices of the code of
# others that the programs carry, each in the form and the place of its platform.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(WIN32)
  # Notepad on older Windows shows a file with Unix line ends as one long line.
  configure_file(packaging/FTD3XX.txt FTD3XX.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/FTD3XX.txt DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(text LICENSE THIRD-PARTY-NOTICES)
    configure_file(${text} ${text} @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${text} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endforeach()
  install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  include(cmake/debian_documents.cmake)
endif()

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "writes an image into a Vornelikon board's flash over USB 3.0")
# Package tools show the description as it is written, so its lines stay under 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "programmer restarts a Vornelikon board attached through an FTDI FT600 USB 3.0\n"
  "bridge into its bootloader, streams a raw image into its flash under the\n"
  "bootloader's flow control and restarts the board into its new image.\n"
  "\n"
  "It needs FTDI's D3XX library, which is not in Debian and has to be installed\n"
  "by hand: put libftd3xx.so from FTDI's D3XX download for Linux in the library\n"
  "search path and install the udev rule that comes with it, or run programmer\n"
  "as root.")
set(CPACK_PACKAGE_CONTACT "${PROGRAMMER_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # The Windows build is x86-64 only; CPack would name any MinGW build win32.
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
