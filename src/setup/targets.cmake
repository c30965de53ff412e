# tqsetup.dll: the installer's plug-in (x64 only, as the installer). makensis
# packs it into the installer, which extracts it into its private plug-in
# folder while it runs; it is never shipped as a file of its own. Its code is
# a library so that the tests link exactly what the installer runs.
if(TQ_X64)
    add_library(tqsetupcore STATIC src/setup/folders.cpp src/setup/desktop_user.cpp src/shared/entries.cpp)
    tq_common_options(tqsetupcore)
    target_include_directories(tqsetupcore PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(tqsetupcore PUBLIC advapi32 shell32 ole32 uuid user32 wtsapi32)

    tq_dll(tqsetup SOURCES src/setup/plugin.cpp LIBS tqsetupcore DEF src/setup/tqsetup.def)
endif()
