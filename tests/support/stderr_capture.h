#pragma once

// Catches what the code under test writes to standard error, from the
// capture's construction (or start()) until take(). One capture runs at a time.

#include <string>

class StderrCapture {
public:
    StderrCapture() { start(); }
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Starts catching again after take(); does nothing while catching.
    void start();
    // What was written since the start, and the end of the catching; empty
    // once it has ended.
    std::string take();

private:
    bool running_ = false;
};
