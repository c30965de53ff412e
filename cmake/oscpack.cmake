# oscpack, the OSC packet library of the face-app receiver, built from Debian's
# source package (fetched by scripts/common.sh into build/deps and passed in as
# TQ_OSCPACK_DIR) with the cross compiler: its OSC parser and the Win32 UDP
# socket with its receive multiplexer. It is not our code, so its warnings are
# switched off instead of counted against ours.

set(TQ_OSCPACK_DIR "" CACHE PATH "Unpacked oscpack source package")
if(NOT TQ_OSCPACK_DIR OR NOT EXISTS "${TQ_OSCPACK_DIR}/osc/OscReceivedElements.cpp")
    message(FATAL_ERROR "TQ_OSCPACK_DIR must name the unpacked oscpack source package "
                        "(scripts/test.sh fetches it with apt-get source oscpack)")
endif()

# Our patches to the package (scripts/common.sh applies them before every
# build as well): each once, a patch that reverses cleanly being in already.
file(GLOB TQ_OSCPACK_PATCHES "${CMAKE_CURRENT_LIST_DIR}/oscpack-*.patch")
foreach(patch_file IN LISTS TQ_OSCPACK_PATCHES)
    execute_process(COMMAND patch -d "${TQ_OSCPACK_DIR}" -p1 -R --dry-run -s -f -i "${patch_file}"
                    RESULT_VARIABLE reversed OUTPUT_QUIET ERROR_QUIET)
    if(NOT reversed EQUAL 0)
        execute_process(COMMAND patch -d "${TQ_OSCPACK_DIR}" -p1 -N -s -f -i "${patch_file}"
                        RESULT_VARIABLE applied)
        if(NOT applied EQUAL 0)
            message(FATAL_ERROR "${patch_file} does not apply to ${TQ_OSCPACK_DIR}")
        endif()
    endif()
endforeach()

add_library(oscpack STATIC
    ${TQ_OSCPACK_DIR}/osc/OscTypes.cpp
    ${TQ_OSCPACK_DIR}/osc/OscReceivedElements.cpp
    ${TQ_OSCPACK_DIR}/osc/OscOutboundPacketStream.cpp
    ${TQ_OSCPACK_DIR}/ip/IpEndpointName.cpp
    ${TQ_OSCPACK_DIR}/ip/win32/NetworkingUtils.cpp
    ${TQ_OSCPACK_DIR}/ip/win32/UdpSocket.cpp)
target_compile_options(oscpack PRIVATE -w)
target_compile_definitions(oscpack PRIVATE OSC_HOST_LITTLE_ENDIAN NDEBUG)
# Included as system headers: their own warnings stay out of our builds.
target_include_directories(oscpack SYSTEM PUBLIC ${TQ_OSCPACK_DIR})
target_compile_definitions(oscpack PUBLIC OSC_HOST_LITTLE_ENDIAN)
target_link_libraries(oscpack PUBLIC ws2_32)
