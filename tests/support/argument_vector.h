#pragma once

// Strings as the array that main and execve take: a pointer to each string,
// then a null pointer.

#include <string>
#include <vector>

class ArgumentVector {
public:
    explicit ArgumentVector(std::vector<std::string> strings) : strings_(std::move(strings))
    {
        for (std::string& s : strings_)
            pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    // The pointers point into the strings.
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    int count() const { return static_cast<int>(strings_.size()); }
    char** data() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// The tool's arguments as main receives them, the program's name first.
inline ArgumentVector main_arguments(std::vector<std::string> args)
{
    args.insert(args.begin(), "vantrel");
    return ArgumentVector(std::move(args));
}
