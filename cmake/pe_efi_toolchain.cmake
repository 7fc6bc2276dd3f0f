# The part of the EFI toolchain files they share: clang compiles for the Windows ABI of the
# target (the UEFI calling convention), lld-link links a boot-service driver with no imports.
# Only the freestanding C++ headers of the mingw-w64 libstdc++ are used (no C runtime).
# Set before: CMAKE_SYSTEM_PROCESSOR, BSP_EFI_TRIPLE (clang), BSP_EFI_MINGW (mingw triple),
# BSP_EFI_MACHINE (lld-link /machine).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${BSP_EFI_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${BSP_EFI_TRIPLE})
find_program(CMAKE_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)
find_program(BSP_LLD_LINK NAMES lld-link lld-link-14 REQUIRED)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

file(GLOB BSP_MINGW_CXX_INCLUDE /usr/lib/gcc/${BSP_EFI_MINGW}/*-posix/include/c++)
if(NOT BSP_MINGW_CXX_INCLUDE)
  message(FATAL_ERROR "the EFI build needs the mingw-w64 C++ headers for ${BSP_EFI_MINGW}")
endif()
list(GET BSP_MINGW_CXX_INCLUDE 0 BSP_MINGW_CXX_INCLUDE)
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${BSP_MINGW_CXX_INCLUDE} -isystem ${BSP_MINGW_CXX_INCLUDE}/${BSP_EFI_MINGW}")
# No stack probes (there is no __chkstk in firmware); no red zone below the stack pointer.
string(APPEND CMAKE_CXX_FLAGS_INIT " -ffreestanding -mno-stack-arg-probe -mno-red-zone")
set(CMAKE_C_FLAGS_INIT "-ffreestanding -mno-stack-arg-probe -mno-red-zone")

set(BSP_EFI ON)
