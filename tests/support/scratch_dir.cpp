#include "tests/support/scratch_dir.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

ScratchDir::ScratchDir(const std::string& stem, OnFailure on_failure) : on_failure_(on_failure)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    if (path_.empty())
        return;
    if (on_failure_ == OnFailure::keep && testing::Test::HasFailure()) {
        std::cerr << "files kept in " << path_ << "\n";
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& text) const
{
    std::ofstream(path_ / name, std::ios::binary) << text;
}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void InScratchDir::SetUp()
{
    ASSERT_FALSE(dir_.path().empty());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
}

void InScratchDir::TearDown()
{
    std::filesystem::current_path(previous_);
}
