# The SMM variable driver as a PE32+ EFI image: clang compiles for the x86-64 Windows ABI
# (the UEFI calling convention), lld-link links a boot-service driver with no imports.
# Only the freestanding C++ headers of the mingw-w64 libstdc++ are used (no C runtime).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-windows-gnu)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-windows-gnu)
find_program(CMAKE_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)
find_program(BSP_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

file(GLOB BSP_MINGW64_CXX_INCLUDE /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++)
if(NOT BSP_MINGW64_CXX_INCLUDE)
  message(FATAL_ERROR "the EFI build needs the mingw-w64 C++ headers (g++-mingw-w64-x86-64-posix)")
endif()
list(GET BSP_MINGW64_CXX_INCLUDE 0 BSP_MINGW64_CXX_INCLUDE)
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${BSP_MINGW64_CXX_INCLUDE} -isystem ${BSP_MINGW64_CXX_INCLUDE}/x86_64-w64-mingw32")
# No stack probes (there is no __chkstk in firmware); no red zone below the stack pointer.
string(APPEND CMAKE_CXX_FLAGS_INIT " -ffreestanding -mno-stack-arg-probe -mno-red-zone")
set(CMAKE_C_FLAGS_INIT "-ffreestanding -mno-stack-arg-probe -mno-red-zone")

set(BSP_EFI ON)
