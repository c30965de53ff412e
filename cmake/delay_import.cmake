# System DLLs that the program needs only for some features (the internet,
# signatures, images, devices, file dialogs, accessibility, power, network
# changes, sockets, sounds and joysticks, file versions, sessions, input
# method windows) are loaded when one of their functions is first called, not
# at process start, where each one loaded (with the DLLs it imports itself)
# delays the main bar: each is linked through a delay-load import library
# made here from the toolchain's own import library. Their first call loads
# them from System32 only (see the loader hook in src/frame/store/outside_code.cpp).
set(TQ_DELAY_LOADED_DLLS
    bcrypt comdlg32 crypt32 gdiplus iphlpapi oleacc powrprof setupapi winhttp wininet wintrust
    ws2_32 winmm version wtsapi32 imm32)

find_program(TQ_DELAY_DLLTOOL ${TOOLCHAIN_PREFIX}-dlltool REQUIRED)
find_program(TQ_DELAY_NM ${TOOLCHAIN_PREFIX}-nm REQUIRED)
set(tq_delay_dir ${CMAKE_BINARY_DIR}/delayimp)
file(MAKE_DIRECTORY ${tq_delay_dir})

foreach(dll ${TQ_DELAY_LOADED_DLLS})
    find_file(tq_import_lib_${dll} lib${dll}.a PATHS /usr/${TOOLCHAIN_PREFIX}/lib NO_DEFAULT_PATH REQUIRED)
    set(import_lib ${tq_import_lib_${dll}})
    set(def ${tq_delay_dir}/${dll}.def)
    set(delay_lib ${tq_delay_dir}/lib${dll}_delay.a)
    if(NOT EXISTS ${delay_lib} OR ${import_lib} IS_NEWER_THAN ${delay_lib} OR
       ${CMAKE_CURRENT_LIST_FILE} IS_NEWER_THAN ${delay_lib})
        # Functions only: an export that has a call thunk beside its import
        # slot. Data cannot be loaded late and stays out.
        execute_process(COMMAND ${TQ_DELAY_NM} ${import_lib} OUTPUT_VARIABLE symbols ERROR_QUIET)
        string(REGEX MATCHALL "[\r\n][0-9a-f]+ T [A-Za-z0-9_@?$]+" thunks "\n${symbols}")
        set(exports "")
        foreach(thunk ${thunks})
            string(REGEX REPLACE ".* T " "" name "${thunk}")
            string(FIND "${symbols}" " I __imp_${name}\n" slot)
            if(NOT slot EQUAL -1)
                string(APPEND exports "    ${name}\n")
            endif()
        endforeach()
        file(WRITE ${def} "LIBRARY ${dll}.dll\nEXPORTS\n${exports}")
        # Made by names relative to its folder: dlltool names its symbols
        # after the library's path, and a build folder in them would make the
        # programs of one commit differ from one clone to another.
        execute_process(COMMAND ${TQ_DELAY_DLLTOOL} --input-def ${dll}.def --output-delaylib lib${dll}_delay.a
                        WORKING_DIRECTORY ${tq_delay_dir} RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "the delay-load import library of ${dll}.dll could not be made")
        endif()
    endif()
    # A target of the DLL's own name: every x64 target that links the DLL by
    # name (the system list, the OSC library's sockets, a test's own use)
    # links the delay-load library in place of the ordinary one, so the tests
    # run the program's code as it ships and no ordinary import slips back in.
    add_library(${dll} STATIC IMPORTED GLOBAL)
    set_target_properties(${dll} PROPERTIES IMPORTED_LOCATION ${delay_lib})
endforeach()
# Every x64 target links them all, as it links the other system DLLs.
list(APPEND TQ_SYSTEM_LIBS ${TQ_DELAY_LOADED_DLLS})
list(REMOVE_DUPLICATES TQ_SYSTEM_LIBS)
