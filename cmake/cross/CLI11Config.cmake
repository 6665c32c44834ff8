# CLI11 is header-only: the cross build takes Debian's headers without the
# rest of /usr/include.
if(NOT TARGET CLI11::CLI11)
  set(_m4_cli11_include ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${_m4_cli11_include})
  if(NOT EXISTS ${_m4_cli11_include}/CLI)
    file(CREATE_LINK /usr/include/CLI ${_m4_cli11_include}/CLI SYMBOLIC)
  endif()
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_m4_cli11_include})
endif()
set(CLI11_FOUND TRUE)
