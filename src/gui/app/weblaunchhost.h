#pragma once
// The main window's side of the web launcher: it creates the program's one launcher object and
// shows the launches' messages on the user interface thread, owned by the main window.
class QWidget;

void InstallWebLauncher(QWidget* mainWindow);
