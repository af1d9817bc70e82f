# cmake --install: the shared library with its soname links, the header, velquard.pc and
# the CMake package velquard::velquard, in the places GNUInstallDirs names.
include(CMakePackageConfigHelpers)

set_target_properties(velquard PROPERTIES PUBLIC_HEADER
  "${CMAKE_CURRENT_SOURCE_DIR}/include/velquard.h;${VELQUARD_GENERATED_INCLUDE}/velquard_version.h")
# Components: Runtime (the shared library), Development (everything to build against it).
set_target_properties(velquard PROPERTIES INSTALL_RPATH "") # it needs none of ours
install(TARGETS velquard EXPORT velquardTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(velquard_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/velquard)
install(EXPORT velquardTargets NAMESPACE velquard:: DESTINATION ${velquard_cmake_dir} COMPONENT Development)
configure_package_config_file(cmake/velquardConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/velquardConfig.cmake
  INSTALL_DESTINATION ${velquard_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/velquardConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velquardConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/velquardConfigVersion.cmake
  DESTINATION ${velquard_cmake_dir} COMPONENT Development)

# The reference page velquard(3), written by hand.
install(FILES velquard.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT Development)

if(NOT WIN32)
  # Relative to its own folder, so the file is right under any --prefix.
  file(RELATIVE_PATH VELQUARD_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(cmake/velquard.pc.in ${CMAKE_CURRENT_BINARY_DIR}/velquard.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velquard.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endif()
