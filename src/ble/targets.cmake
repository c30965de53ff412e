# tqble: the Bluetooth switch module, x64 only (the program loads it on
# Windows 10 with Bluetooth LE). The same sources form a library for the
# tests, so that they link exactly what ships.
if(TQ_X64)
    set(TQ_BLE_SOURCES src/ble/switchbot_protocol.cpp src/ble/winrt_ids.cpp src/ble/runtime.cpp
        src/ble/scan.cpp src/ble/gatt.cpp)
    add_library(tqblecore STATIC ${TQ_BLE_SOURCES})
    tq_common_options(tqblecore)
    target_include_directories(tqblecore PUBLIC ${CMAKE_SOURCE_DIR}/src)
    tq_dll(tqble SOURCES src/ble/dllmain.cpp ${TQ_BLE_SOURCES} DEF src/ble/tqble.def)
endif()
