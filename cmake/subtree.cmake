# Images of another toolchain (varsmm.efi, the Windows DLLs) come from the tree of their own
# preset, build/<preset>, which every tree that needs them shares: the native board, the wine
# tests and the install all use one image per width, built once.

set(BSP_SUBTREE_ROOT ${CMAKE_SOURCE_DIR}/build CACHE PATH
    "Where the preset trees that build the images of other toolchains live")

# bsp_subtree(TARGET name PRESET preset BUILD targets... IMAGES files...): a target of this
# tree that builds `targets` in build/<preset> (configuring it from its preset first if
# needed) and copies the named files of its bin/ into this tree's bin/.
function(bsp_subtree)
  cmake_parse_arguments(S "" "TARGET;PRESET" "BUILD;IMAGES" ${ARGN})
  set(products)
  foreach(image IN LISTS S_IMAGES)
    list(APPEND products ${CMAKE_BINARY_DIR}/bin/${image})
  endforeach()
  string(REPLACE ";" "," targets "${S_BUILD}")
  string(REPLACE ";" "," images "${S_IMAGES}")
  string(REPLACE ";" ", " shown "${S_IMAGES}")
  add_custom_target(${S_TARGET} ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DPRESET=${S_PRESET}
            -DTREE=${BSP_SUBTREE_ROOT}/${S_PRESET} -DTARGETS=${targets} -DIMAGES=${images}
            -DDEST=${CMAKE_BINARY_DIR}/bin -P ${CMAKE_SOURCE_DIR}/cmake/subtree_build.cmake
    BYPRODUCTS ${products}
    COMMENT "${shown} from build/${S_PRESET}"
    VERBATIM)
endfunction()
