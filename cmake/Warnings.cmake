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
if(M4_SANITIZE_THREAD)
  target_compile_options(m4_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(m4_options INTERFACE -fsanitize=thread)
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

# m4_add_code_page_tests(name): in the Windows build, the cases of test
# program name whose names hold "DoubleByte" run once more, as the CTest test
# name_cp932, in a process whose ANSI code page is 932 (Shift-JIS): wine takes
# a process's code page from LC_ALL. Its file names need a Japanese UTF-8
# locale on the Linux side, generated into the build tree (LOCPATH).
set(M4_TEST_LOCALES ${CMAKE_BINARY_DIR}/locale)
if(M4_BUILD_TESTS AND CMAKE_CROSSCOMPILING)
  find_program(M4_LOCALEDEF localedef REQUIRED)
  # localedef ends with 1 after mere warnings; the made file is what counts.
  add_custom_command(OUTPUT ${M4_TEST_LOCALES}/ja_JP.UTF-8/LC_CTYPE
                     COMMAND sh -c "${M4_LOCALEDEF} -i ja_JP -f UTF-8 ${M4_TEST_LOCALES}/ja_JP.UTF-8 >/dev/null 2>&1; test -f ${M4_TEST_LOCALES}/ja_JP.UTF-8/LC_CTYPE"
                     VERBATIM)
  add_custom_target(m4_test_locale_ja_JP DEPENDS ${M4_TEST_LOCALES}/ja_JP.UTF-8/LC_CTYPE)
endif()
function(m4_add_code_page_tests name)
  if(NOT TARGET ${name} OR NOT CMAKE_CROSSCOMPILING)
    return()
  endif()
  add_dependencies(${name} m4_test_locale_ja_JP)
  get_test_property(${name} ENVIRONMENT env)
  add_test(NAME ${name}_cp932 COMMAND ${name} --gtest_filter=*DoubleByte*)
  set_tests_properties(${name}_cp932 PROPERTIES TIMEOUT 600
                       ENVIRONMENT "${env};LC_ALL=ja_JP.UTF-8;LOCPATH=${M4_TEST_LOCALES}")
endfunction()
