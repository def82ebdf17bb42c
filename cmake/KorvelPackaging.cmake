# Installs Korvel as a desktop application and packs it as a Debian package with CPack
# (`make package`, or `cpack` in the build folder). Only the program and its desktop files are
# installed: tests, benchmarks and build tools have no install rules.

include(GNUInstallDirs)

# The names and description used below come from cmake/KorvelIdentity.cmake.

# The release date of this version, for the AppStream release list. Fixed rather than taken from
# the clock so that two builds of one version produce the same files.
set(KORVEL_RELEASE_DATE "2026-12-15")
# GTK names the window class after the program, with a capital first letter; desktops use it to
# match the running window to its launcher.
set(KORVEL_WINDOW_CLASS "Korvel")

set(korvel_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(korvel_icons_dir ${PROJECT_SOURCE_DIR}/icons)
set(korvel_desktop_file ${CMAKE_BINARY_DIR}/packaging/${KORVEL_APP_ID}.desktop)
set(korvel_metainfo_file ${CMAKE_BINARY_DIR}/packaging/${KORVEL_APP_ID}.metainfo.xml)
configure_file(${korvel_packaging_dir}/${KORVEL_APP_ID}.desktop.in ${korvel_desktop_file} @ONLY)
configure_file(${korvel_packaging_dir}/${KORVEL_APP_ID}.metainfo.xml.in ${korvel_metainfo_file}
               @ONLY)

install(TARGETS korvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${korvel_desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${korvel_metainfo_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon theme's folders are named after the pictures' sizes; 128x128@2x.png is 256 x 256.
set(korvel_hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(entry "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256")
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 picture)
  list(GET entry 1 size)
  install(FILES ${korvel_icons_dir}/${picture}
          DESTINATION ${korvel_hicolor}/${size}/apps
          RENAME ${KORVEL_APP_ID}.png)
endforeach()
install(FILES ${korvel_icons_dir}/korvel.svg
        DESTINATION ${korvel_hicolor}/scalable/apps
        RENAME ${KORVEL_APP_ID}.svg)

# Debian's machine-readable copyright file: the program's own notice and those of the libraries,
# icon sheet and fonts built or packed into it.
set(korvel_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${KORVEL_PACKAGE_NAME})
install(FILES ${korvel_packaging_dir}/copyright DESTINATION ${korvel_doc_dir})

# The package's changelog is written by hand, one entry per release; a version bump without its
# entry would ship a package whose changelog contradicts its version, so it stops the configure.
file(STRINGS ${korvel_packaging_dir}/changelog korvel_changelog_head LIMIT_COUNT 1)
string(FIND "${korvel_changelog_head}" "${KORVEL_PACKAGE_NAME} (${PROJECT_VERSION}) "
       korvel_changelog_position)
if(NOT korvel_changelog_position EQUAL 0)
  message(FATAL_ERROR "packaging/changelog starts with '${korvel_changelog_head}', not with an "
                      "entry for ${KORVEL_PACKAGE_NAME} ${PROJECT_VERSION}")
endif()

configure_file(${korvel_packaging_dir}/korvel.1.in ${CMAKE_BINARY_DIR}/packaging/korvel.1 @ONLY)

# Debian wants the manual page and changelog compressed at gzip's best level, and without the
# file name and time stamp in the header so that two builds give the same bytes (-n).
find_program(KORVEL_GZIP gzip REQUIRED)
set(korvel_gzip_dir ${CMAKE_BINARY_DIR}/packaging/gzip)
set(korvel_gzipped_files)
foreach(entry "${CMAKE_BINARY_DIR}/packaging/korvel.1:korvel.1"
              "${korvel_packaging_dir}/changelog:changelog")
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 source)
  list(GET entry 1 name)
  add_custom_command(
    OUTPUT ${korvel_gzip_dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${korvel_gzip_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${korvel_gzip_dir}/${name}
    COMMAND ${KORVEL_GZIP} -9 -n -f ${korvel_gzip_dir}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name} for the package"
    VERBATIM)
  list(APPEND korvel_gzipped_files ${korvel_gzip_dir}/${name}.gz)
endforeach()
add_custom_target(korvel_package_docs ALL DEPENDS ${korvel_gzipped_files})

install(FILES ${korvel_gzip_dir}/korvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# A package built from the project's own release (a native one) names its changelog changelog.gz;
# changelog.Debian.gz is for packages of software released elsewhere.
install(FILES ${korvel_gzip_dir}/changelog.gz DESTINATION ${korvel_doc_dir})

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME ${KORVEL_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${KORVEL_PRODUCT_NAME})
# The package's one-line synopsis. Debian's rules reject one that starts with the package's name,
# so it cannot be the configured description, which the desktop entry and metadata keep.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "desktop client of the ${KORVEL_PRODUCT_NAME} secure learning platform")
# Lines of the package's long description, kept under 80 characters as Debian asks.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
              "The desktop client of an online professional-learning platform. It shows\n"
              "the platform's courses, live classes and recordings in its own window,\n"
              "starting from a dashboard built into the program, and keeps the learner's\n"
              "study time on this computer until it has been reported to the platform.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# The shipped program needs no debugging symbols; they more than double its size.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvel maintainers <maintainers@korvel.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION "education")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KORVEL_PLATFORM_BASE_URL})
# dpkg-shlibdeps works out the library packages from the program's links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The page's status marks are emoji: without a colour emoji font they show as empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
# korvel_<version>_<architecture>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
