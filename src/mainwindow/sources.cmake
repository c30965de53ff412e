set(TQ_MAINWINDOW_SOURCES
    src/mainwindow/button_bar.cpp
    src/mainwindow/button_drawing.cpp
    src/mainwindow/foreground.cpp
    src/mainwindow/main_window.cpp
    src/mainwindow/pending.cpp
    src/mainwindow/theme_colors.cpp
)
