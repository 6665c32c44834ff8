# Debian's hardening for the builds that are shipped: the flags of
# dpkg-buildflags with every hardening feature on (stack protector, fortified
# libc calls, format checks, full RELRO with BIND_NOW; PIE is the compiler's
# default on Debian and CMAKE_POSITION_INDEPENDENT_CODE asks for it anyway).
#
# On by default for the optimised build types on Linux without sanitizers
# (fortified calls need optimisation; the sanitizers bring their own checks).
# The flags are taken from dpkg-buildflags at configure time, as a package
# recipe would take them, less the source-path rewriting of its
# "reproducible" feature: log lines name source files relative to the tree
# already (cmake/Warnings.cmake), and a path in the flags would keep ccache
# from sharing objects between checkouts.
set(m4_hardening_default OFF)
if(NOT WIN32 AND NOT M4_SANITIZE AND NOT M4_SANITIZE_THREAD AND NOT M4_FUZZ
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(m4_hardening_default ON)
endif()
option(M4_DEB_HARDENING "Build with the hardening flags of dpkg-buildflags" ${m4_hardening_default})

if(M4_DEB_HARDENING)
  find_program(M4_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT M4_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "M4_DEB_HARDENING needs dpkg-buildflags (Debian package dpkg-dev), "
                        "or configure with -DM4_DEB_HARDENING=OFF")
  endif()
  foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env
              "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
              ${M4_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE m4_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE m4_result)
    if(NOT m4_result EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${m4_result})")
    endif()
  endforeach()
  string(APPEND CMAKE_C_FLAGS " ${m4_CPPFLAGS} ${m4_CFLAGS}")
  string(APPEND CMAKE_CXX_FLAGS " ${m4_CPPFLAGS} ${m4_CXXFLAGS}")
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${m4_LDFLAGS}")
  endforeach()
  message(STATUS "Hardening flags of dpkg-buildflags: ${m4_CPPFLAGS} ${m4_CXXFLAGS} ${m4_LDFLAGS}")
endif()
