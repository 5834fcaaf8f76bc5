/*
 * Pins how the list-valued registration settings are parsed from text and which values an
 * untouched configuration carries. delimstr_to_vecT fills vectors of int, double and std::string
 * from literal strings, and each result is compared as a whole, so order and count matter as much
 * as the values. Several of the defaults checked at the end are strings in that same list format.
 */
#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/util/DelimitedList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ConfigurationLists, NumbersAreSeparatedByBlanksTabsAndCommas)
{
    struct Case
    {
        const char* text;
        std::vector<int> expected;
    };
    // Parsing stops at the first text that is not a number and keeps what came before it. "2 x 1"
    // gives {2}, and "2.5 1" also gives {2}, since an int ends at the point. A trailing comma adds
    // no element.
    const Case cases[] = {
        {"2 1", {2, 1}},   {"2,1", {2, 1}},  {"2, 1", {2, 1}},     {"2\t1", {2, 1}}, {"2 ,\t, 1", {2, 1}},
        {"  4 2 1", {4, 2, 1}}, {"2 1,", {2, 1}}, {"", {}},          {"x 2", {}},      {"2 x 1", {2}},
        {"2.5 1", {2}},
    };
    for (const Case& c : cases)
    {
        // A new vector for each case, because parsing appends and would carry values over.
        std::vector<int> values;
        delimstr_to_vecT(c.text, values);
        EXPECT_EQ(values, c.expected) << '"' << c.text << '"';
    }
}

TEST(ConfigurationLists, ValuesAreAppendedToWhatTheListHolds)
{
    std::vector<double> values = {7.0};
    delimstr_to_vecT("10, 2", values);
    EXPECT_EQ(values, (std::vector<double>{7.0, 10.0, 2.0}));
    delimstr_to_vecT("0.5\t1e-3", values);
    EXPECT_EQ(values, (std::vector<double>{7.0, 10.0, 2.0, 0.5, 1e-3}));
}

TEST(ConfigurationLists, NamesEndAtWhiteSpaceOnly)
{
    std::vector<std::string> names;
    delimstr_to_vecT("TranslationAndAxialRotation Rigid", names);
    EXPECT_EQ(names, (std::vector<std::string>{"TranslationAndAxialRotation", "Rigid"}));
    // Cleared for the same reason: the next call would add to the two names.
    names.clear();
    // For strings the comma is part of the name, so this is one element, not two.
    delimstr_to_vecT("TranslationAndAxialRotation,Rigid", names);
    EXPECT_EQ(names, (std::vector<std::string>{"TranslationAndAxialRotation,Rigid"}));
}

TEST(ConfigurationLists, DefaultsAreTheEngineSettings)
{
    const RegistrationConfig config;
    EXPECT_EQ(config.floatingPyramidLevels(), "2 1");
    EXPECT_EQ(config.referencePyramidLevels(), "2 1");
    EXPECT_EQ(config.transformPyramid(), "TranslationAndAxialRotation Rigid");
    EXPECT_EQ(config.optimizer(), "newuoa");
    EXPECT_DOUBLE_EQ(config.optimizerMaxError(), 1e-6);
    EXPECT_EQ(config.optimizerStepPyramid(), "10 2");
    EXPECT_EQ(config.optimizerMaxCallsPyramid(), "300 200");
    EXPECT_EQ(config.metric(), "MI");
    EXPECT_EQ(config.histogramAlgorithm(), "PVI");
    EXPECT_EQ(config.numBinsReference(), 256);
    EXPECT_EQ(config.numBinsFloating(), 256);
    EXPECT_DOUBLE_EQ(config.floatingResample(), 0.9);
    EXPECT_EQ(config.maxThreads(), 12);
    EXPECT_FALSE(config.useGradientWeighting());
    EXPECT_TRUE(config.fuseImages());
    EXPECT_TRUE(config.saveOutput());
    EXPECT_FALSE(config.saveLog());
    EXPECT_FALSE(config.saveHistory());
    EXPECT_TRUE(config.verbose());
}
