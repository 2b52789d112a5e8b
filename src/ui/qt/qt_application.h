// The Qt application object of the program, without Qt in this header so that the program's
// start-up code stays toolkit-free: the QApplication, the style, the dialog font for every
// window (message boxes and menus too), the program's names, and the desktop's opener.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QtApplication {
public:
    // `argc` and `argv` must outlive the object (QApplication keeps them).
    QtApplication(int& argc, char** argv);
    ~QtApplication();
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;

    // The organisation under which the toolkit would keep settings (the program keeps none).
    void SetOrganization(std::u16string_view name);

    // Whether the dialog font resolved to the intended face, and the face it resolved to.
    bool DialogFontResolved() const;
    std::string DialogFontFamily() const;

    // Calls `onReadable` on this thread whenever `descriptor` has something to read.
    void WatchReadable(int descriptor, std::function<void()> onReadable);

    // The full path of the running program.
    static std::u16string ExecutablePath();

    // Opens a file or a web address with the desktop's handler; false when none took it.
    static bool OpenWithDesktop(std::u16string_view target);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
