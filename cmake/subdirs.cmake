# bsp_add_subdirs(): add every direct subfolder that has a CMakeLists.txt, so that each area
# owns its own list file and adding an area touches no shared file.
function(bsp_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
