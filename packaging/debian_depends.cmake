# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE).
#
# Without dpkg-shlibdeps, the Debian package's Depends is made here: the
# shared libraries that the programs link (the NEEDED entries that readelf
# shows), each named by the Debian 12 package that holds it, then what
# CPACK_DEBIAN_PACKAGE_DEPENDS already names. A program linked statically
# needs none.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  return()
endif()

set(package_of_libc.so.6 "libc6 (>= 2.34)")
set(package_of_libm.so.6 "libc6 (>= 2.34)")
set(package_of_libgcc_s.so.1 "libgcc-s1 (>= 3.0)")
set(package_of_libstdc++.so.6 "libstdc++6 (>= 12)")
set(package_of_libgsl.so.27 "libgsl27 (>= 2.5)")
set(package_of_libgslcblas.so.0 "libgslcblas0 (>= 2.4)")
# tarvo --debug's line editing, and the terminfo library that it links.
set(package_of_libreadline.so.8 "libreadline8 (>= 6.3)")
set(package_of_libtinfo.so.6 "libtinfo6 (>= 6)")
# The run-time libraries of a build with the sanitizers.
set(package_of_libasan.so.8 "libasan8")
set(package_of_libubsan.so.1 "libubsan1 (>= 8)")

if(NOT CPACK_TOOLKIT_READELF)
  message(FATAL_ERROR "neither dpkg-shlibdeps nor readelf found: the package's Depends cannot be made")
endif()
file(GLOB programs LIST_DIRECTORIES false "${CPACK_TOOLKIT_PROGRAM_DIR}/*")
set(depends)
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_TOOLKIT_READELF}" -dW "${program}"
                  OUTPUT_VARIABLE dynamic ERROR_QUIET)
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE ".*\\[(.*)\\].*" "\\1" soname "${entry}")
    if(NOT DEFINED "package_of_${soname}")
      message(FATAL_ERROR "${program} links ${soname}, whose Debian package is not known here: "
                          "install dpkg-dev and file, whose dpkg-shlibdeps finds it")
    endif()
    list(APPEND depends "${package_of_${soname}}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES depends)
list(SORT depends)
list(APPEND depends ${CPACK_DEBIAN_PACKAGE_DEPENDS})
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
