# Header-only libraries of the build machine for a cross build (Windows): CLI11 and
# nlohmann-json come as Debian packages for the build machine, and their CMake packages
# point at /usr/include, which a MinGW build must not search (glibc's headers are
# there).  Each library's own folder is linked into a folder of its own in the build
# tree, and an imported target of the package's name puts only that on the include path.
#   velquard_host_headers(TARGET HEADER)   e.g. (CLI11::CLI11 CLI/CLI.hpp)
function(velquard_host_headers target header)
  string(REGEX REPLACE "/.*" "" folder "${header}")
  find_path(VELQUARD_HOST_${folder}_INCLUDE ${header} PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VELQUARD_HOST_${folder}_INCLUDE)
    message(FATAL_ERROR "${header} not found on the build machine (scripts/deps.sh installs it)")
  endif()
  set(stage ${CMAKE_BINARY_DIR}/host_headers)
  file(MAKE_DIRECTORY ${stage})
  file(CREATE_LINK ${VELQUARD_HOST_${folder}_INCLUDE}/${folder} ${stage}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${stage})
endfunction()
