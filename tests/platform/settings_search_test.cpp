// The settings-file search on POSIX systems: the executable's directory, then
// PATH in order, with paths that do not fit the caller's buffer skipped.

#include <cstdlib>
#include <string>
#include <vector>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "front/settings_search.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string executable_directory()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string executable(path, static_cast<std::size_t>(length));
    return executable.substr(0, executable.rfind('/'));
}

// A scratch tree, a name nobody else uses and a PATH of the test's choosing,
// all put back afterwards.
class SettingsSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        root = scratch.path().string();
        name = "vantrel-search-" + std::to_string(getpid()) + ".ini";
        const char* path = std::getenv("PATH");
        had_path = path != nullptr;
        if (had_path)
            saved_path = path;
    }

    void TearDown() override
    {
        if (had_path)
            setenv("PATH", saved_path.c_str(), 1);
        else
            unsetenv("PATH");
        for (const std::string& path : created)
            remove(path.c_str());
    }

    std::string make_directory(const std::string& relative)
    {
        const std::string path = root + "/" + relative;
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        return path;
    }

    void put_file(const std::string& directory)
    {
        const std::string path = directory + "/" + name;
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr) << path;
        std::fputs("-p3:115200\n", file);
        std::fclose(file);
        created.push_back(path);
    }

    void set_path(const std::string& path) { setenv("PATH", path.c_str(), 1); }

    // The path found, or "" when none.
    std::string search(std::size_t size = 256)
    {
        std::vector<char> out(size + 1, 'x');
        if (!search_settings_path(name.c_str(), out.data(), size))
            return {};
        return out.data();
    }

    ScratchDir scratch{"vantrel-search"};
    std::string root;
    std::string name;
    // Every file put, so that the one beside the test's own executable goes too.
    std::vector<std::string> created;
    bool had_path = false;
    std::string saved_path;
};

}   // namespace

TEST_F(SettingsSearch, TheFirstDirectoryOfPathThatHoldsTheFileWins)
{
    const std::string empty = make_directory("empty");
    const std::string first = make_directory("first");
    const std::string second = make_directory("second");
    put_file(first);
    put_file(second);
    set_path("/nonexistent/vantrel:" + empty + ":" + first + ":" + second);
    EXPECT_EQ(search(), first + "/" + name);
    set_path(second + ":" + first);
    EXPECT_EQ(search(), second + "/" + name);
}

TEST_F(SettingsSearch, OnlyAReadableRegularFileCounts)
{
    const std::string first = make_directory("first");
    const std::string second = make_directory("second");
    make_directory("first/" + name);   // a directory of that name
    put_file(second);
    set_path(first + ":" + second);
    EXPECT_EQ(search(), second + "/" + name);
}

TEST_F(SettingsSearch, APathThatDoesNotFitIsSkipped)
{
    const std::string deep = make_directory("a-directory-whose-name-is-long-enough-to-overflow");
    const std::string near = make_directory("n");
    put_file(deep);
    put_file(near);
    set_path(deep + ":" + near);
    const std::string deep_file = deep + "/" + name;
    const std::string near_file = near + "/" + name;
    ASSERT_GT(deep_file.size(), near_file.size());

    // The size counts the terminator.
    EXPECT_EQ(search(deep_file.size() + 1), deep_file);
    EXPECT_EQ(search(deep_file.size()), near_file);
    EXPECT_EQ(search(near_file.size() + 1), near_file);
    EXPECT_EQ(search(near_file.size()), "");
}

TEST_F(SettingsSearch, AnEmptyEntryOrATrailingSlashIsHandledLikeTheShell)
{
    const std::string working = make_directory("working");
    const std::string slashed = make_directory("slashed");
    const std::string later = make_directory("later");
    put_file(working);
    put_file(slashed);
    put_file(later);
    char saved_working[PATH_MAX];
    ASSERT_NE(getcwd(saved_working, sizeof saved_working), nullptr);
    ASSERT_EQ(chdir(working.c_str()), 0);

    set_path("/nonexistent/vantrel::" + later);
    const std::string from_empty_entry = search();
    set_path(slashed + "/:" + later);
    const std::string from_slashed_entry = search();
    ASSERT_EQ(chdir(saved_working), 0);

    EXPECT_EQ(from_empty_entry, working + "/" + name);
    EXPECT_EQ(from_slashed_entry, slashed + "/" + name);
}

TEST_F(SettingsSearch, TheExecutablesDirectoryComesBeforePath)
{
    const std::string directory = executable_directory();
    ASSERT_FALSE(directory.empty());
    const std::string first = make_directory("first");
    put_file(first);
    put_file(directory);
    set_path(first);
    EXPECT_EQ(search(), directory + "/" + name);
}

TEST_F(SettingsSearch, NothingFoundIsFalse)
{
    const std::string first = make_directory("first");
    set_path(first + "::/nonexistent/vantrel");
    EXPECT_EQ(search(), "");
    unsetenv("PATH");
    EXPECT_EQ(search(), "");
}
