# Each room includes only its own headers and those of the rooms below it:
#   common/    result codes, records, small shared helpers: nothing of ours
#   image/     the memory image and the file readers and writer: common
#   chip/      what is known of a part, and arithmetic on it: common
#   port/      the port interface and its backends: common
#   protocol/  the boot loader's USART protocol: common, port
#   ops/       what a run does, and its messages: common, image, chip, port, protocol
#   line/      the production line around a run: every room below but front
#   front/     entry, flow, settings file and command line: every room below
# chip/ and image/ do not include each other. A backward include compiles,
# since every header is found from the source root, so this test refuses it
# instead.
#   cmake -DSOURCE_DIR=<source root> -P cmake/check-layers.cmake
cmake_minimum_required(VERSION 3.25)

set(rooms common image chip port protocol ops line front)
set(below_common common)
set(below_image common image)
set(below_chip common chip)
set(below_port common port)
set(below_protocol common port protocol)
set(below_ops common image chip port protocol ops)
set(below_line common image chip port protocol ops line)
set(below_front ${rooms})
set(refused FALSE)
foreach(room IN LISTS rooms)
    file(GLOB files ${SOURCE_DIR}/${room}/*)
    foreach(file IN LISTS files)
        file(STRINGS ${file} includes REGEX "^#include \"")
        foreach(include IN LISTS includes)
            string(REGEX MATCH "^#include \"([^/\"]+)/" prefix "${include}")
            if(NOT CMAKE_MATCH_1 IN_LIST below_${room})
                file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
                list(JOIN below_${room} "/, " allowed)
                message(SEND_ERROR "${name}: ${include}: ${room}/ includes only from ${allowed}/")
                set(refused TRUE)
            endif()
        endforeach()
    endforeach()
endforeach()
if(NOT refused)
    list(JOIN rooms "/, " checked)
    message(STATUS "every include of ${checked}/ points down")
endif()
