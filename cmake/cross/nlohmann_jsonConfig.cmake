# nlohmann/json is header-only: the cross build takes Debian's headers
# without the rest of /usr/include.
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_m4_json_include ${CMAKE_BINARY_DIR}/nlohmann-json-include)
  file(MAKE_DIRECTORY ${_m4_json_include})
  if(NOT EXISTS ${_m4_json_include}/nlohmann)
    file(CREATE_LINK /usr/include/nlohmann ${_m4_json_include}/nlohmann SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_m4_json_include})
endif()
set(nlohmann_json_FOUND TRUE)
