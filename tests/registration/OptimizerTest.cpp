/*
 * Checks how the NEWUOA optimizer turns a RegistrationConfig into a budget, radius and progress
 * for each level, and how it reports a run. No optimisation is run: `configured` builds the
 * optimizer through the factory and parses the config, then the tests call the level and iteration
 * updates by hand.
 */
#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/optimizers/Optimizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
/// Sets the fields that only a run would set, to check the report line.
struct ReportingOptimizer : NEWUOAOptimizer
{
    // Writes the result fields directly, so the report can be checked against exact numbers.
    void set(int evaluations, double seconds, double best)
    {
        iterations = evaluations;
        elapsedTime = seconds;
        bestValue = best;
    }
};

std::unique_ptr<NEWUOAOptimizer> configured(const RegistrationConfig& config)
{
    std::string name = config.optimizer();
    std::unique_ptr<Optimizer> optimizer(OptimizerFactory::getOptimizer(name, 4));
    optimizer->parseConfig(config);
    return std::unique_ptr<NEWUOAOptimizer>(dynamic_cast<NEWUOAOptimizer*>(optimizer.release()));
}
} // namespace

TEST(NewuoaOptimizer, LevelsTakeTheirBudgetRadiusAndProgressFromTheLists)
{
    const std::unique_ptr<NEWUOAOptimizer> optimizer = configured(RegistrationConfig());
    ASSERT_NE(optimizer, nullptr);
    EXPECT_EQ(optimizer->getNumParameters(), 4);
    EXPECT_EQ(optimizer->getTotalCalls(), 500);
    struct Level
    {
        int level, maxCalls;
        double radius;
        int callsDone;
    };
    // Level 2 lies past the end of the two-entry lists and reuses their last entries, 200 calls
    // and radius 2. Calls done is the sum of the budgets of earlier levels: 0, then 300, then 300
    // + 200 = 500.
    for (const Level& l : {Level{0, 300, 10, 0}, Level{1, 200, 2, 300}, Level{2, 200, 2, 500}})
    {
        optimizer->updateLevel(l.level);
        EXPECT_EQ(optimizer->getMaxCalls(), l.maxCalls) << "level " << l.level;
        EXPECT_DOUBLE_EQ(optimizer->getRadius(), l.radius) << "level " << l.level;
        EXPECT_EQ(optimizer->getCallsDone(), l.callsDone) << "level " << l.level;
    }
    optimizer->updateLevel(1);
    std::vector<double> parameters(4, 0.0);
    // Level 1 starts with 300 calls done, so 50 iterations give 350 of 500, which is 70 percent.
    for (int k = 0; k < 50; ++k)
        optimizer->updateIteration(parameters, 0.5);
    EXPECT_EQ(optimizer->progressPercentage(), 70);
    optimizer->updateIteration(parameters, 0.5);
    EXPECT_EQ(optimizer->progressPercentage(), 70) << "351 of 500 is still 70 percent, truncated";
}

TEST(NewuoaOptimizer, ListsWrittenWithCommasOrTabsReadTheSame)
{
    for (const char* steps : {"10 2", "10,2", "10\t2", "10, 2"})
    {
        RegistrationConfig config;
        config.optimizerStepPyramid(steps);
        EXPECT_EQ(configured(config)->getStepPyramid(), (std::vector<double>{10, 2})) << '"' << steps << '"';
    }
    RegistrationConfig broken;
    // Parsing stops at the first entry that is not a number, so the 2 after the x is dropped as
    // well.
    broken.optimizerStepPyramid("10 x 2");
    EXPECT_EQ(configured(broken)->getStepPyramid(), (std::vector<double>{10}));
    RegistrationConfig none;
    none.optimizerMaxCallsPyramid("0");
    EXPECT_EQ(configured(none)->progressPercentage(), 0) << "no budget, no percentage";
}

TEST(NewuoaOptimizer, ResultLine)
{
    ReportingOptimizer optimizer;
    // The best value is stored negated: -0.8 must be printed as 0.8.
    optimizer.set(137, 12.5, -0.8);
    std::ostringstream line;
    optimizer.printResult(line);
    EXPECT_EQ(line.str(), "% iteracoes: 137 / tempo(s): 12.5 / max MI: 0.8\n");
}
