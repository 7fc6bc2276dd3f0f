# Windows DLLs of the deliverables with mingw-w64 (x86); test programs run through wine.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(BSP_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/pe_mingw_toolchain.cmake)
