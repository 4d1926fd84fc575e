#pragma once

// A fresh directory under the system's temporary directory for one test's
// files (settings files, hex files, a simulator's state, its port link),
// removed with everything in it when the test is done.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

class ScratchDir {
public:
    // keep: a failed test leaves its files, and says where, for the runs'
    // output and the device's event log.
    enum class OnFailure { remove, keep };

    // The path is empty when no directory could be made.
    explicit ScratchDir(const std::string& stem = "vantrel-test", OnFailure on_failure = OnFailure::remove);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Creates or replaces the file name in the directory.
    void write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;
    OnFailure on_failure_;
};

// The whole of a file; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path);

// Runs a test with the working directory in a fresh scratch directory, and
// puts it back afterwards.
class InScratchDir : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const ScratchDir& dir() const { return dir_; }

private:
    ScratchDir dir_;
    std::filesystem::path previous_;
};
