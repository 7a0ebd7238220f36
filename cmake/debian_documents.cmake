# What the Debian package holds besides the program, each in the form and the place that Debian
# gives it, made from the sources into doc/ in the build folder.

find_program(SCDOC scdoc REQUIRED)
find_program(GZIP gzip REQUIRED)
set(documents ${CMAKE_CURRENT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${documents})

# Debian's machine-readable copyright, with the licence's text and copyright line from LICENSE.
file(READ LICENSE licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\" before its text")
endif()
set(PROGRAMMER_COPYRIGHT "${CMAKE_MATCH_1}")
# A field's text goes on indented by one space, a blank line as " .".
string(REPLACE "\n\n" "\n.\n" PROGRAMMER_LICENCE "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " PROGRAMMER_LICENCE " ${PROGRAMMER_LICENCE}")
configure_file(packaging/copyright.in ${documents}/copyright @ONLY)

# The package is native, so Debian reads changelog.gz as its own change log.
add_custom_command(OUTPUT ${documents}/changelog.gz ${documents}/CHANGELOG.md.gz
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian_changelog.sh
          ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_NAME} ${PROJECT_VERSION}
          ${PROGRAMMER_PACKAGE_MAINTAINER} ${documents}/changelog
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${documents}
  COMMAND ${GZIP} -9nkf ${documents}/changelog ${documents}/CHANGELOG.md
  DEPENDS CHANGELOG.md packaging/debian_changelog.sh
  COMMENT "Writing the Debian change log from CHANGELOG.md"
  VERBATIM)

configure_file(packaging/programmer.1.scd ${documents}/programmer.1.scd @ONLY)
add_custom_command(OUTPUT ${documents}/programmer.1 ${documents}/programmer.1.gz
  COMMAND ${CMAKE_COMMAND} -DSCDOC=${SCDOC} -DSOURCE=${documents}/programmer.1.scd
          -DOUTPUT=${documents}/programmer.1 -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual_page.cmake
  COMMAND ${GZIP} -9nkf ${documents}/programmer.1
  DEPENDS ${documents}/programmer.1.scd cmake/manual_page.cmake
  COMMENT "Writing the manual page programmer(1)"
  VERBATIM)

add_custom_target(debian_documents ALL
  DEPENDS ${documents}/changelog.gz ${documents}/CHANGELOG.md.gz ${documents}/programmer.1.gz)

install(FILES ${documents}/copyright ${documents}/changelog.gz ${documents}/CHANGELOG.md.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${documents}/programmer.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/programmer.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME programmer)
