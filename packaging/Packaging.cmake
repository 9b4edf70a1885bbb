# The Debian package: `cpack -G DEB` in a build folder makes quibex_VERSION_amd64.deb
# with both programs, their manual pages, a desktop entry and an icon drawn
# by the program's own graphics library at build time, quibex-bench's bash
# and zsh completions, and its documentation. Dependencies come
# from dpkg-shlibdeps, not from a list kept by hand.
include(GNUInstallDirs)

set(QUIBEX_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(QUIBEX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quibex)

# Debian keeps manual pages and changelogs compressed, reproducibly (-n: no
# name or time stamp in the header).
set(QUIBEX_COMPRESSED_FILES "")
foreach(source doc/quibex.1 doc/quibex-bench.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/${source} > ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND QUIBEX_COMPRESSED_FILES ${compressed})
endforeach()

# The icon, painted by the program's own graphics library.
add_executable(quibex_icon_painter ${PROJECT_SOURCE_DIR}/tools/icon_painter.cpp)
target_link_libraries(quibex_icon_painter PRIVATE quibex_screen quibex_headless)
set(QUIBEX_ICON_SIZES 64 256)
set(QUIBEX_ICONS "")
set(QUIBEX_ICON_ARGUMENTS "")
foreach(size ${QUIBEX_ICON_SIZES})
  set(icon ${CMAKE_BINARY_DIR}/packaging/icon-${size}.png)
  list(APPEND QUIBEX_ICONS ${icon})
  list(APPEND QUIBEX_ICON_ARGUMENTS ${size}:${icon})
endforeach()
add_custom_command(
  OUTPUT ${QUIBEX_ICONS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND quibex_icon_painter ${QUIBEX_ICON_ARGUMENTS}
  DEPENDS quibex_icon_painter
  COMMENT "Painting the icon"
  VERBATIM)
# The shell completions, written from quibex-bench's table of options.
set(QUIBEX_BASH_COMPLETION ${CMAKE_BINARY_DIR}/completions/quibex-bench)
set(QUIBEX_ZSH_COMPLETION ${CMAKE_BINARY_DIR}/completions/_quibex-bench)
add_custom_command(
  OUTPUT ${QUIBEX_BASH_COMPLETION} ${QUIBEX_ZSH_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/completions
  COMMAND quibex_completion_writer bash ${QUIBEX_BASH_COMPLETION}
  COMMAND quibex_completion_writer zsh ${QUIBEX_ZSH_COMPLETION}
  DEPENDS quibex_completion_writer
  COMMENT "Writing the shell completions of quibex-bench"
  VERBATIM)
add_custom_target(quibex_package_files ALL DEPENDS ${QUIBEX_COMPRESSED_FILES} ${QUIBEX_ICONS}
                                                   ${QUIBEX_BASH_COMPLETION} ${QUIBEX_ZSH_COMPLETION})
install(FILES ${QUIBEX_BASH_COMPLETION}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES ${QUIBEX_ZSH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
foreach(size ${QUIBEX_ICON_SIZES})
  install(FILES ${CMAKE_BINARY_DIR}/packaging/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
          RENAME quibex.png)
endforeach()

install(TARGETS quibex quibex-bench RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/packaging/quibex.1.gz
              ${CMAKE_BINARY_DIR}/packaging/quibex-bench.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUIBEX_PACKAGE_DIR}/quibex.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
# The fleet's recipe for Slurm: a batch script that runs quibex-bench once
# per node and compares the nodes.
install(PROGRAMS ${QUIBEX_PACKAGE_DIR}/slurm/quibex-fleet.sbatch
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quibex/slurm)
# The JSON Schemas of the documents quibex-bench writes, for a reader to
# check a report against: data for programs, so not under /usr/share/doc,
# which a system may leave out.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/doc/schema/
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/quibex/schema
        FILES_MATCHING PATTERN "*.schema.json")
install(FILES ${QUIBEX_PACKAGE_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
              ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/quibex-bench.md
        DESTINATION ${QUIBEX_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quibex)
set(CPACK_PACKAGE_VENDOR "The Quibex developers")
set(CPACK_PACKAGE_CONTACT "The Quibex developers <developers@quibex.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive processor benchmark of integer and x87 work")
# CPack puts the summary first and indents these lines, an empty one as " .".
set(CPACK_PACKAGE_DESCRIPTION
    "Quibex measures how many elementary operations per second the processor
performs in six fixed tests: 16-bit and 32-bit integers, strings, 48-bit
reals, 64-bit integers through the x87 unit and 80-bit reals, shown on a
640 x 480, 16-colour screen in a window or in a terminal.

quibex-bench runs the same tests without a display, repeatedly, for scripts
and comparisons between machines.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Only the programs and their files: no development headers or libraries.
set(CPACK_COMPONENTS_ALL "")
include(CPack)
