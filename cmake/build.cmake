# Shared compile options and the few helpers that add a program, a DLL or a test.

set(TQ_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow=local -Wcast-function-type
    -Wno-missing-field-initializers -Wno-unknown-pragmas)

set(TQ_SYSTEM_LIBS
    user32 gdi32 comctl32 comdlg32 shell32 shlwapi ole32 oleaut32 uuid advapi32
    uxtheme dwmapi gdiplus winmm version psapi setupapi wtsapi32 imm32 powrprof wbemuuid oleacc
    winhttp wininet bcrypt wintrust crypt32 strmiids)

function(tq_common_options target)
    target_compile_definitions(${target} PRIVATE
        UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00
        $<$<CONFIG:Debug>:TQ_DEBUG>)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:${TQ_WARNINGS}>
        $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
    # The runtime is linked statically: nothing of ours may clash with a
    # runtime DLL that an outside library brings beside it.
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    # Sections aligned in the file as in memory let the loader map the image
    # instead of reading a private copy of it, and the static runtime's debug
    # sections would only be read into that copy: both keep the resident
    # memory of a program that runs all day down.
    target_link_options(${target} PRIVATE -Wl,--file-alignment,4096 $<$<CONFIG:Release>:-Wl,--strip-debug>)
    # No link time in the headers: two builds of one commit give the same
    # files, and the release zip the same bytes.
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
endfunction()

# tq_program(name [GUI] [CONSOLE] SOURCES ... LIBS ...)
function(tq_program name)
    cmake_parse_arguments(P "GUI;CONSOLE;WMAIN" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${P_SOURCES})
    tq_common_options(${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PRIVATE ${P_LIBS} ${TQ_SYSTEM_LIBS})
    if(P_GUI)
        target_link_options(${name} PRIVATE -mwindows -municode)
    elseif(P_WMAIN)
        target_link_options(${name} PRIVATE -municode)
    endif()
endfunction()

# tq_dll(name SOURCES ... LIBS ... [DEF file])
function(tq_dll name)
    cmake_parse_arguments(P "" "DEF" "SOURCES;LIBS" ${ARGN})
    add_library(${name} SHARED ${P_SOURCES})
    set_target_properties(${name} PROPERTIES PREFIX "")
    tq_common_options(${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PRIVATE ${P_LIBS} ${TQ_SYSTEM_LIBS})
    if(P_DEF)
        target_sources(${name} PRIVATE ${P_DEF})
    endif()
endfunction()

# Resource scripts are UTF-8 and find their icons and manifests beside them.
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001 -I${CMAKE_SOURCE_DIR}/src/resources")

# Every thread of the program reserves the stack Windows gives its own
# programs, 1 MB, where the toolchain's default is 2 MB: the deepest paths
# (the UI thread's dialogs, UI Automation and MSAA calls into other programs'
# proxies) are written for the system's default, and Wine rounds any smaller
# reservation up to 1 MB anyway. The pages a thread never touches cost no
# memory on Windows; under Wine every thread's stack is then 1 MB committed
# instead of 2.
function(tq_stack_reservation name)
    target_link_options(${name} PRIVATE -Wl,--stack,1048576)
endfunction()
