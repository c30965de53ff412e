# What a release build sets: the version of the programs, and the public half
# of the key update packages must be signed with together with the address of
# the update manifest. A release keeps the shipped key and address; a fork
# with its own release key, or a test build with a test key and a local
# server, gives its own:
#   cmake -B build/x64 -DTQ_UPDATE_KEY=<128 hex digits> -DTQ_UPDATE_MANIFEST=<address>
# The version is project()'s in CMakeLists.txt.
set(TQ_UPDATE_KEY
    "9CCB04470B35F189BEE225B40D180CC5C0D226E5CBE0A4859CC1A60BBBD94F80C9DA979DF7F2F4CFE6E2BEB7732523AD1842EB47D0330E2F873A8EFABF4F9E68"
    CACHE STRING "ECDSA P-256 public key (X then Y, 128 hex digits) that signs update packages")
set(TQ_UPDATE_MANIFEST "https://tavimo.github.io/update/manifest"
    CACHE STRING "Address of the update manifest (\"_en\" is appended except for a Japanese interface)")

# tq_release_headers(FOLDER VERSION a.b.c.d KEY hex MANIFEST address): writes
# FOLDER/tq_version.h (read by the resource scripts) and
# FOLDER/tq_update_sources.h (read by frame/app/download_sources.cpp).
function(tq_release_headers folder)
    cmake_parse_arguments(R "" "VERSION;KEY;MANIFEST" "" ${ARGN})
    if(NOT R_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        message(FATAL_ERROR "the version ${R_VERSION} is not four numbers a.b.c.d")
    endif()
    set(TQ_VERSION_NUMBERS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${CMAKE_MATCH_4}")
    set(TQ_VERSION_TEXT "${R_VERSION}")
    string(LENGTH "${R_KEY}" length)
    if(NOT length EQUAL 128 OR NOT R_KEY MATCHES "^[0-9A-Fa-f]+$")
        message(FATAL_ERROR "the update key must be 128 hex digits (X then Y), not \"${R_KEY}\"")
    endif()
    string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1, " bytes "${R_KEY}")
    string(REGEX REPLACE ", $" "" TQ_UPDATE_KEY_BYTES "${bytes}")
    if(NOT R_MANIFEST MATCHES "^https?://[^\"\\\\]+$")
        message(FATAL_ERROR "the manifest address must be an http or https address, not \"${R_MANIFEST}\"")
    endif()
    set(TQ_UPDATE_MANIFEST_TEXT "${R_MANIFEST}")
    file(CONFIGURE OUTPUT ${folder}/tq_version.h CONTENT
"// Written by CMake (cmake/release.cmake).
#define TQ_VERSION_NUMBERS @TQ_VERSION_NUMBERS@
#define TQ_VERSION_TEXT \"@TQ_VERSION_TEXT@\"
" @ONLY)
    file(CONFIGURE OUTPUT ${folder}/tq_update_sources.h CONTENT
"// Written by CMake (cmake/release.cmake).
#define TQ_UPDATE_MANIFEST L\"@TQ_UPDATE_MANIFEST_TEXT@\"
#define TQ_UPDATE_KEY { @TQ_UPDATE_KEY_BYTES@ }
" @ONLY)
endfunction()

set(TQ_RELEASE_HEADERS ${CMAKE_BINARY_DIR}/generated/release)
tq_release_headers(${TQ_RELEASE_HEADERS} VERSION ${PROJECT_VERSION} KEY ${TQ_UPDATE_KEY} MANIFEST ${TQ_UPDATE_MANIFEST})
# Every resource script finds this build's version; a program variant's own
# folder comes before it (the resource compiler takes a target's include
# folders before these flags).
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -I${TQ_RELEASE_HEADERS}")

# tq_program_variant(NAME VERSION a.b.c.d KEY hex MANIFEST address): NAME.exe,
# tq.exe as a release with these values builds it: the same code, with its
# own version resource and its own download sources record.
function(tq_program_variant name)
    cmake_parse_arguments(V "" "VERSION;KEY;MANIFEST" "" ${ARGN})
    set(folder ${CMAKE_BINARY_DIR}/generated/${name})
    tq_release_headers(${folder} VERSION ${V_VERSION} KEY ${V_KEY} MANIFEST ${V_MANIFEST})
    # The program's own record comes first: the library's copy of it is then
    # never linked in.
    tq_program(${name} GUI SOURCES src/resources/tq.rc src/frame/app/download_sources.cpp LIBS tqcore)
    target_include_directories(${name} BEFORE PRIVATE ${folder})
    target_link_options(${name} PRIVATE -Wl,-u,wWinMain)
    tq_stack_reservation(${name})
endfunction()
