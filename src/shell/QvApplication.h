#pragma once
// The program's application object. Qt sets the process locale from the environment when the
// application object is made; numbers must stay in the C form (stored files, logs, reports), so
// the constructor puts LC_NUMERIC back. Names the program, its version and desktop file, and keeps
// running when its last window closes (quitting is the delegate's decision, never a side effect).
// It also remembers whether the user's last press was a key or a mouse button: a window the
// keyboard opened takes the keyboard.

#include <QApplication>

class QvApplication : public QApplication
{
    Q_OBJECT
public:
    QvApplication(int& argc, char** argv);

    // The last key or button press the program received was a key (false before any press and
    // when the application object is not this class's).
    static bool lastInputWasKeyboard();

private:
    class InputWatch;
    InputWatch* fInputWatch;
};
