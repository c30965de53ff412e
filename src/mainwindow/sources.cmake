set(TQ_MAINWINDOW_SOURCES
    src/mainwindow/main_window.cpp
    src/mainwindow/pending.cpp
)
