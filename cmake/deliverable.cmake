# Deliverable code is freestanding: no exceptions, no RTTI, no guarded statics, no stack
# protector imports, and only the symbols marked as exports are visible.
set(BSP_FREESTANDING_FLAGS
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector
  -fvisibility=hidden -fvisibility-inlines-hidden -fno-use-cxa-atexit)
if(BSP_MINGW AND BSP_32BIT)
  # The 32-bit Windows ABI unwinds nothing through these images (no exceptions, no SEH
  # tables from DWARF frames), so they carry no unwind tables; the 64-bit ABI needs its own.
  list(APPEND BSP_FREESTANDING_FLAGS -fno-asynchronous-unwind-tables -fno-unwind-tables)
endif()

# bsp_freestanding(target): apply the deliverable rules to a library target; the hardening
# of the hosted code (cmake/hardening.cmake) leaves it out.
function(bsp_freestanding target)
  target_compile_options(${target} PRIVATE ${BSP_FREESTANDING_FLAGS})
  set_target_properties(${target} PROPERTIES BSP_FREESTANDING ON)
endfunction()

# bsp_deliverable_so(NAME name CORE core_lib EXPORTS file.map LIBS imports...)
# Builds lib<name>.so from a freestanding static core. The version script lists the
# exports; every other symbol stays local. Imports are the stand-in libraries given in LIBS,
# recorded as needed libraries like a DLL's import table. No C runtime is linked; compiler
# support code (64-bit division on ia32) comes from libgcc's static archive into the image.
function(bsp_deliverable_so)
  cmake_parse_arguments(D "" "NAME;CORE;EXPORTS" "LIBS;SOURCES" ${ARGN})
  if(BSP_SANITIZE)
    # The sanitizer runtime brings the C library; the image is made of the core alone.
    file(WRITE ${CMAKE_BINARY_DIR}/bsp_empty.cpp "")
    add_library(${D_NAME} SHARED ${D_SOURCES} ${CMAKE_BINARY_DIR}/bsp_empty.cpp)
  else()
    add_library(${D_NAME} SHARED ${D_SOURCES} $<TARGET_OBJECTS:bsp_freestanding_runtime>)
  endif()
  bsp_freestanding(${D_NAME})
  target_link_libraries(${D_NAME} PRIVATE -Wl,--whole-archive ${D_CORE} -Wl,--no-whole-archive ${D_LIBS})
  if(NOT BSP_SANITIZE)
    target_link_libraries(${D_NAME} PRIVATE gcc)
    target_link_options(${D_NAME} PRIVATE -nostdlib -nodefaultlibs -Wl,--as-needed
      -Wl,--version-script=${D_EXPORTS} -Wl,-z,defs)
  else()
    target_link_options(${D_NAME} PRIVATE -Wl,--version-script=${D_EXPORTS})
  endif()
  set_target_properties(${D_NAME} PROPERTIES LINK_DEPENDS ${D_EXPORTS})
endfunction()
