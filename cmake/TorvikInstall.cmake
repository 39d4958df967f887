# What `cmake --install` puts under the prefix, the CMake package
# (find_package(Torvik)), the pkg-config file and the Debian package.
# Library users see the layout of docs/library.md.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TORVIK_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/torvik)
set(TORVIK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Torvik)
# plexo32 finds its run-time library (RPATH $ORIGIN) and its product library
# (its own directory) beside itself, so the three live in a folder of their
# own; bin/plexo32 is a link to it.
set(PLEXO32_DIR ${CMAKE_INSTALL_LIBDIR}/plexo32)

# The engine's libraries under their export names, lowest layer last. The
# platform libraries get a torvik_ prefix on disk so that a system library
# folder holds no bare "libplatform_os.a".
set(torvik_engine_targets
    torvik_data:engine
    torvik_index:index
    torvik_expr:expr
    torvik_data_format:data_format
    torvik_base:base
    platform_rtl:platform_rtl
    platform_os:platform_os)
set(torvik_tables_targets torvik_tables:tables platform_db:platform_db)

# The headers a program outside the project includes (docs/library.md).
# They include the project's other headers by project-relative paths, so
# every header they reach is installed with its folder; the rest stay
# private to the source tree.
set(torvik_public_headers
    engine/base/engine_error.h
    engine/base/field_types.h
    engine/data/data_file.h
    engine/data/cursor_filters.h
    engine/data/table_creation.h
    engine/data/table_checker.h
    tables/TorvikTb.h)
set(torvik_pw_public_headers tables/pw/TorvikPw.h)

# torvik_collect_headers(<out> header...)
# The headers and every project header they include, transitively, as
# project-relative paths. System headers (<...>) are not followed.
function(torvik_collect_headers out)
  set(seen)
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST seen)
      continue()
    endif()
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "Public header ${header} includes a file that does not exist")
    endif()
    list(APPEND seen ${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^#include \"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  list(SORT seen)
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# torvik_install_library(<export set> target:export_name...)
function(torvik_install_library export_set)
  foreach(pair IN LISTS ARGN)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 target)
    list(GET pair 1 export_name)
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
    if(target MATCHES "^platform_")
      set_target_properties(${target} PROPERTIES OUTPUT_NAME torvik_${target})
    endif()
    # In the build tree the project root is the include folder; installed,
    # include/torvik holds the same relative paths.
    set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES
                 $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                 $<INSTALL_INTERFACE:${TORVIK_INCLUDE_DIR}>)
    # The headers are C++20.
    target_compile_features(${target} PUBLIC cxx_std_20)
    install(TARGETS ${target} EXPORT ${export_set}
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  endforeach()
  install(EXPORT ${export_set} NAMESPACE Torvik:: DESTINATION ${TORVIK_CMAKE_DIR}
          COMPONENT development)
endfunction()

torvik_install_library(TorvikTargets ${torvik_engine_targets} ${torvik_tables_targets})
set(torvik_headers_to_install ${torvik_public_headers})
if(TARGET torvik_pw)
  torvik_install_library(TorvikPwTargets torvik_pw:pw)
  list(APPEND torvik_headers_to_install ${torvik_pw_public_headers})
endif()
torvik_collect_headers(torvik_installed_headers ${torvik_headers_to_install})
foreach(header IN LISTS torvik_installed_headers)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${TORVIK_INCLUDE_DIR}/${folder} COMPONENT development)
endforeach()

configure_package_config_file(cmake/TorvikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TorvikConfig.cmake INSTALL_DESTINATION ${TORVIK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TorvikConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TorvikConfig.cmake ${PROJECT_BINARY_DIR}/TorvikConfigVersion.cmake
        DESTINATION ${TORVIK_CMAKE_DIR} COMPONENT development)

# pkg-config: the engine and the table layer as one library set.
set(torvik_pkg_libs)
foreach(pair IN LISTS torvik_tables_targets torvik_engine_targets)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 target)
  get_target_property(file_name ${target} OUTPUT_NAME)
  if(NOT file_name)
    set(file_name ${target})
  endif()
  string(APPEND torvik_pkg_libs " -l${file_name}")
endforeach()
# The prefix is found from the file's own place, so that a tree installed
# with --prefix or unpacked elsewhere is found where it is.
file(RELATIVE_PATH torvik_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" torvik_pc_to_prefix "${torvik_pc_to_prefix}")
configure_file(cmake/torvik.pc.in ${PROJECT_BINARY_DIR}/torvik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/torvik.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

# The programs.
install(TARGETS torvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(FILES docs/torvik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
if(TARGET nabor)
  install(TARGETS nabor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  install(FILES dist/nabor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT programs)
  install(FILES dist/nabor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT programs)
endif()

set_target_properties(plexo32 PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS plexo32 RUNTIME DESTINATION ${PLEXO32_DIR} COMPONENT programs)
install(TARGETS plxlib32 LIBRARY DESTINATION ${PLEXO32_DIR} COMPONENT programs)
install(TARGETS plexo32_product_library LIBRARY DESTINATION ${PLEXO32_DIR} COMPONENT programs)
file(RELATIVE_PATH plexo32_link_target /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${PLEXO32_DIR}/plexo32)
file(CREATE_LINK ${plexo32_link_target} ${PROJECT_BINARY_DIR}/plexo32-link SYMBOLIC)
install(FILES ${PROJECT_BINARY_DIR}/plexo32-link DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME plexo32 COMPONENT programs)

if(NABOR_TESTS)
  add_test(NAME torvik_manual_names_the_commands_of_the_help
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-manual.sh $<TARGET_FILE:torvik>
                   ${PROJECT_SOURCE_DIR}/docs/torvik.1)
endif()

# The Debian package of the whole (scripts/package.sh). Its run-time
# dependencies come from dpkg-shlibdeps over the programs: the Qt, ICU and
# giflib libraries they link, nothing of the build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nabor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "nabor")
set(CPACK_PACKAGE_CONTACT "nabor developers <nabor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Telephone-directory lookup and the Torvik embedded ISAM engine")
set(CPACK_PACKAGE_DESCRIPTION
    "nabor finds a subscriber of a city telephone network by number, address or name with every keystroke. torvik creates, fills, checks, repairs and queries Torvik tables; plexo32 is a small launcher. The engine's libraries, headers and CMake package are included.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the window loads at run time and no linker sees: Qt's platform
# plugins and a font with Cyrillic glyphs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
# libplxlib32.so is plexo32's own; dpkg-shlibdeps finds it in the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PLEXO32_DIR})
include(CPack)
