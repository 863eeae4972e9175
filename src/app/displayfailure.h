#pragma once

// While it lives, a failure of the application object to open the window system (no display,
// or one this user may not connect to) ends the process with one line on stderr and exit code
// 2, instead of Qt's abort. The messages Qt writes meanwhile are held back: on failure they
// give the reason in that one line; otherwise they go on to the handler that was installed
// before, in their order, when the guard ends.
class DisplayFailureGuard
{
public:
    DisplayFailureGuard();
    ~DisplayFailureGuard();

    DisplayFailureGuard(const DisplayFailureGuard &) = delete;
    DisplayFailureGuard &operator=(const DisplayFailureGuard &) = delete;
};
