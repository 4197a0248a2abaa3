#pragma once

// Windows only (the functions exist only in Windows builds). Free of Qt.
namespace kobarun::win {

// Attaches to the console of the parent process so that the diagnostic output reaches the terminal the
// program was started from. Without one and under a debugger, opens a new console and points the standard
// output and error streams at it.
void attachConsole();

// Initialises COM for the calling thread as a single-threaded apartment for its lifetime.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialised_ = false;
};

}  // namespace kobarun::win
