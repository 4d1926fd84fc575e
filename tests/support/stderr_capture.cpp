#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>

StderrCapture::~StderrCapture()
{
    take();
}

void StderrCapture::start()
{
    if (running_)
        return;
    testing::internal::CaptureStderr();
    running_ = true;
}

std::string StderrCapture::take()
{
    if (!running_)
        return {};
    running_ = false;
    return testing::internal::GetCapturedStderr();
}
