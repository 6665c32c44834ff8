# Common compile settings for every target of the project.
add_library(m4_options INTERFACE)
target_compile_options(m4_options INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers>
  # Source paths in log lines are relative to the source tree and begin with "./".
  $<$<CXX_COMPILER_ID:GNU,Clang>:-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=./>)
if(M4_SANITIZE)
  target_compile_options(m4_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(m4_options INTERFACE -fsanitize=address,undefined)
endif()

# m4_add_tests(name SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
function(m4_add_tests name)
  if(NOT M4_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} m4_testsupport GTest::gtest GTest::gtest_main GTest::gmock m4_options)
  if(CMAKE_CROSSCOMPILING)
    # Listing the tests under the emulator at build time is slow; run each
    # test program as one CTest test instead.
    add_test(NAME ${name} COMMAND ${name})
    # DLLs the tests import (vidprobe.dll) lie in the programs' folder.
    string(REPLACE "/" "\\" program_dir "Z:${CMAKE_BINARY_DIR}/bin")
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "WINEPATH=${program_dir}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
