# bsp_kernel32_wrap(target): the kernel32 stand-in of the Windows test programs. Every function
# of common/imports/kernel32.def is compiled under its wrapped name (__wrap_Sleep), and each
# program that links the target gets --wrap for it, so the program's own direct calls reach
# the stand-in while imported calls (the runtimes', through __imp_ pointers) reach wine's
# kernel32. The 32-bit linker names carry the stdcall argument bytes.
function(bsp_kernel32_wrap target)
  file(STRINGS ${CMAKE_SOURCE_DIR}/common/imports/kernel32.def entries REGEX "^  [A-Za-z]+@[0-9]+")
  foreach(entry IN LISTS entries)
    string(STRIP "${entry}" entry)
    string(REGEX REPLACE "@[0-9]+$" "" name "${entry}")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(symbol ${entry})
    else()
      set(symbol ${name})
    endif()
    target_compile_definitions(${target} PRIVATE ${name}=__wrap_${name})
    target_link_options(${target} INTERFACE -Wl,--wrap=${symbol})
  endforeach()
endfunction()
