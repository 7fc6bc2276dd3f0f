# The part of the mingw-x86 / mingw-x64 toolchain files they share: the posix-thread-model
# compilers (which GoogleTest needs), the target's own libraries only, and wine as the test
# emulator, so that ctest and test discovery run the same Windows test programs unchanged.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${BSP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BSP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BSP_MINGW_TRIPLE}-windres)
find_program(BSP_DLLTOOL ${BSP_MINGW_TRIPLE}-dlltool REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${BSP_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test programs carry their C++ runtime, so wine needs no DLLs of the toolchain.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# One wine prefix for the PE trees (its wineserver is started and stopped by ./dev test);
# no debug chatter, no downloads of optional components when the prefix is created.
find_program(BSP_WINE wine REQUIRED)
if(DEFINED ENV{WINEPREFIX})
  set(BSP_WINEPREFIX $ENV{WINEPREFIX})
else()
  get_filename_component(BSP_WINEPREFIX ${CMAKE_CURRENT_LIST_DIR}/../build/wine ABSOLUTE)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${BSP_WINEPREFIX} WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= ${BSP_WINE})
set(BSP_MINGW ON)
