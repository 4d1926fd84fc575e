#pragma once

// Names each case of a parameterised test by its name field, so that a
// failure names the row of the table.

#include <string>

#include <gtest/gtest.h>

struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};
