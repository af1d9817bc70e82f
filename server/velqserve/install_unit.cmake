# Runs inside `cmake --install` (install(CODE) sets the three VELQSERVE_ variables): writes
# the systemd unit with the paths of this install's prefix, which --prefix may have changed
# since configuration.  A relative folder is taken under the prefix, as install() takes
# it; an absolute one (-DCMAKE_INSTALL_SYSCONFDIR=/etc) stays.
foreach(dir BINDIR SYSCONFDIR)
  set(value "${VELQSERVE_${dir}}")
  if(NOT IS_ABSOLUTE "${value}")
    set(value "${CMAKE_INSTALL_PREFIX}/${value}")
  endif()
  set(CMAKE_INSTALL_FULL_${dir} "${value}")
endforeach()
set(velqserve_unit "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/system/velqserve.service")
message(STATUS "Installing: ${velqserve_unit}")
configure_file("${VELQSERVE_UNIT_TEMPLATE}" "${velqserve_unit}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${velqserve_unit}")
