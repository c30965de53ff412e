// Minimal forms of the main window's services that other folders already
// use, until their full forms are built.
#include "mainwindow/mainwindow.h"

bool IsFullScreenAppInFront() { return false; }
