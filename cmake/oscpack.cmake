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
target_link_libraries(oscpack PUBLIC ws2_32 winmm)
