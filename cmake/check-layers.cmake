# Each subsystem includes only its own headers and those of the subsystems
# below it: common/ holds the shared records, image/ builds on them, link/ on
# both, and front/ sits on top. A backward include compiles, since every
# header is found from the source root, so this test refuses it instead.
#   cmake -DSOURCE_DIR=<source root> -P cmake/check-layers.cmake
cmake_minimum_required(VERSION 3.25)

set(below_common common)
set(below_image common image)
set(below_link common image link)
set(refused FALSE)
foreach(layer common image link)
    file(GLOB files ${SOURCE_DIR}/${layer}/*)
    foreach(file IN LISTS files)
        file(STRINGS ${file} includes REGEX "^#include \"")
        foreach(include IN LISTS includes)
            string(REGEX MATCH "^#include \"([^/\"]+)/" prefix "${include}")
            if(NOT CMAKE_MATCH_1 IN_LIST below_${layer})
                file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
                list(JOIN below_${layer} "/, " allowed)
                message(SEND_ERROR "${name}: ${include}: ${layer}/ includes only from ${allowed}/")
                set(refused TRUE)
            endif()
        endforeach()
    endforeach()
endforeach()
if(NOT refused)
    message(STATUS "every include of common/, image/ and link/ points down")
endif()
