#pragma once

// process_items run in a scratch directory, where a test writes vantrel.ini
// and the firmware files; the messages are caught.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "front/items.h"
#include "tests/support/argument_vector.h"
#include "tests/support/program_state.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stderr_capture.h"

inline const std::string kOneByteAtFlashBase = ":020000040800F2\n:0100000055AA\n:00000001FF\n";

inline std::string repeat(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

class ProcessItems : public InScratchDir {
protected:
    void SetUp() override
    {
        InScratchDir::SetUp();
        reset_program_state();
    }

    int run(std::vector<std::string> args)
    {
        ArgumentVector arguments = main_arguments(std::move(args));
        StderrCapture capture;
        const int result = process_items(arguments.count(), arguments.data());
        messages = capture.take();
        return result;
    }

    std::string messages;
};
