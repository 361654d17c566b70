// The output choices filters, formulas and components share: defaults and the format codes taken.
#include "analysis/output_options.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnu;

TEST(OutputOptions, DefaultsKeepTheInputTypeAndWriteNaNForNulls) {
    const OutputOptions o;
    EXPECT_EQ(o.outputFormat, 0);
    EXPECT_FALSE(o.nullHandling);
    EXPECT_TRUE(std::isnan(o.processNullsAs));
    EXPECT_TRUE(std::isnan(o.outputNullsAs));
}

TEST(OutputOptions, OnlyTheListedFormatCodesAreTaken) {
    const struct {
        int code;
        bool taken;
    } cases[] = {{0, true},  {8, true},  {16, true}, {17, true},  {32, true},  {33, true},
                 {34, true}, {1, false}, {9, false}, {24, false}, {35, false}, {-8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(OutputOptions::validOutputFormat(c.code), c.taken);
        OutputOptions o;
        o.outputFormat = 17;
        EXPECT_EQ(o.setOutputFormat(c.code), c.taken);
        EXPECT_EQ(o.outputFormat, c.taken ? c.code : 17); // refused codes leave it as it was
    }
}
