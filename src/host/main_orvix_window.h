#pragma once

#include <QLibrary>
#include <QMainWindow>

// The program's one window: holds the view the application fills and starts the application.
class MainOrvixWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainOrvixWindow(QWidget *parent = nullptr);

    // Loads the application library from the program's folder and hands it the view. On
    // failure writes the reason to stderr and returns false; the program should then exit.
    bool startApplication();

    QWidget *engineView() const { return m_view; }

private:
    void placeOnScreen();

    QWidget *m_view = nullptr;
    QLibrary m_library;
};
