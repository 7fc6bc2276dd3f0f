# The tool, the board model and the test programs of the Linux trees are built hardened: stack
# protector, fortified C library calls, read-only relocations bound at start, position
# independent executables. Deliverable code (bsp_freestanding, cmake/deliverable.cmake) keeps the
# flags its own contract fixes and none of these. The sanitizer trees leave FORTIFY out (the
# sanitizers check the same calls and their interceptors conflict with the checking forms).
if(BSP_SANITIZE OR BSP_MINGW OR BSP_EFI OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
include(CheckCXXSourceCompiles)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

# Level 3 needs the compiler's dynamic object sizes; the C library warns on a level it lacks.
set(CMAKE_REQUIRED_FLAGS "-O2 -D_FORTIFY_SOURCE=3 -Werror")
check_cxx_source_compiles("#include <cstring>\nint main(int c, char** v) { char b[8]; std::strcpy(b, v[c - 1]); return b[0]; }"
  BSP_FORTIFY_3)
unset(CMAKE_REQUIRED_FLAGS)
if(BSP_FORTIFY_3)
  set(fortify 3)
else()
  set(fortify 2)
endif()

set(hosted "$<NOT:$<BOOL:$<TARGET_PROPERTY:BSP_FREESTANDING>>>")
add_compile_options("$<${hosted}:-fstack-protector-strong>"
                    "$<${hosted}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify}>")
add_link_options("$<${hosted}:LINKER:-z,relro,-z,now>")
