/*
 * Runs a derivative-free minimisation of the registration cost, one pyramid level at a time.
 * Configuration fills the per-level lists, setLevelCount pads them, updateLevel picks the current
 * level's budget and radius, and optimize then runs with those values. During a run,
 * updateIteration advances the shared evaluation counters and fills the history images that
 * optimize has sized, so the lists must be ready before a level is chosen, and the level before
 * optimize starts.
 */
#include "modules/visualization/submodules/registration/optimizers/Optimizer.h"

#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/RegistrationFramework.h"
#include "modules/visualization/submodules/registration/optimizers/Newuoa.h"
#include "modules/visualization/submodules/registration/util/DelimitedList.h"

#include <chrono>
#include <iostream>
#include <numeric>

void Optimizer::updateLevel(int level)
{
    // With no list configured, maxCalls keeps its present value, 200 by default.
    if (maxCallsPyramid.empty())
        return;
    // Clamps at both ends: with budgets {200, 100}, level -1 gives 200 and level 5 gives 100. The
    // empty check above keeps size() - 1 from wrapping around.
    const std::size_t index = std::min(static_cast<std::size_t>(level < 0 ? 0 : level), maxCallsPyramid.size() - 1);
    maxCalls = maxCallsPyramid[index];
}

void Optimizer::parseConfig(const RegistrationConfig& config)
{
    delimstr_to_vecT(config.optimizerMaxCallsPyramid(), maxCallsPyramid);
    verbose = config.verbose() ? 1 : 0;
    maxError = config.optimizerMaxError();
}

void Optimizer::setLevelCount(int levels)
{
    // {200, 100} with four levels becomes {200, 100, 100, 100}. A longer list is not shortened,
    // and an empty one stays empty because back() needs an element.
    while (!maxCallsPyramid.empty() && static_cast<int>(maxCallsPyramid.size()) < levels)
        maxCallsPyramid.push_back(maxCallsPyramid.back());
}

void Optimizer::printResult(std::ostream& stream) const
{
    // bestValue holds the negated metric, so the sign is flipped back here. The time accumulates
    // over optimize calls, while the iteration count restarts with each one.
    stream << "% iteracoes: " << iterations << " / tempo(s): " << elapsedTime << " / max MI: " << -bestValue
           << std::endl;
}

void Optimizer::saveParameterHistory(const std::string& folder)
{
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    cimg_library::CImg<double> parameters = parameterHistory;
    // The images are as wide as the budget; cropping drops the columns that no evaluation filled
    // when the run ended early.
    if (!parameters.is_empty())
        parameters.crop(0, 0, 0, 0, iterations - 1, parameters.height() - 1, 0, 0);
    parameters.save_ascii((prefix + "parameter_history.txt").c_str());
    cimg_library::CImg<double> metrics = metricHistory;
    if (!metrics.is_empty())
        metrics.crop(0, 0, 0, 0, iterations - 1, 0, 0, 0);
    metrics.save_ascii((prefix + "metric_history.txt").c_str());
}

void NEWUOAOptimizer::parseConfig(const RegistrationConfig& config)
{
    Optimizer::parseConfig(config);
    delimstr_to_vecT(config.optimizerStepPyramid(), stepPyramid);
    totalCalls = std::accumulate(maxCallsPyramid.begin(), maxCallsPyramid.end(), 0);
}

void NEWUOAOptimizer::setLevelCount(int levels)
{
    Optimizer::setLevelCount(levels);
    while (!stepPyramid.empty() && static_cast<int>(stepPyramid.size()) < levels)
        stepPyramid.push_back(stepPyramid.back());
    // Recomputed from the padded list, counting just the first `levels` entries, so surplus
    // budgets do not hold the percentage down.
    totalCalls = 0;
    for (int level = 0; level < levels && level < static_cast<int>(maxCallsPyramid.size()); ++level)
        totalCalls += maxCallsPyramid[static_cast<std::size_t>(level)];
}

void NEWUOAOptimizer::updateLevel(int level)
{
    Optimizer::updateLevel(level);
    // Budgets of earlier levels count as fully spent even if those runs stopped early: with {200,
    // 100, 50}, level 2 starts at 300 of 350, or 85%.
    callsDone = 0;
    for (int i = 0; i < level && i < static_cast<int>(maxCallsPyramid.size()); ++i)
        callsDone += maxCallsPyramid[static_cast<std::size_t>(i)];
    if (!stepPyramid.empty())
        radius = stepPyramid[std::min(static_cast<std::size_t>(level < 0 ? 0 : level), stepPyramid.size() - 1)];
}

int NEWUOAOptimizer::progressPercentage() const
{
    if (totalCalls <= 0)
        return 0;
    // Widened before multiplying, since callsDone * 100 would overflow a 32-bit int above about 21
    // million calls.
    return static_cast<int>(static_cast<long long>(callsDone) * 100 / totalCalls);
}

void NEWUOAOptimizer::updateIteration(std::vector<double>& parameters, double value)
{
    const int k = ++iterations;
    ++callsDone;
    if (verbose && k % 10 == 0)
        std::cout << k << std::endl;
    // Evaluation k goes to column k - 1; the width checks skip storage beyond the budget while the
    // counters still advance.
    const int column = k - 1;
    if (column < parameterHistory.width())
        for (int j = 0; j < numParameters && j < parameterHistory.height() &&
                        j < static_cast<int>(parameters.size());
             ++j)
            parameterHistory(column, j) = parameters[static_cast<std::size_t>(j)];
    if (column < metricHistory.width())
        metricHistory(column, 0) = value;
}

void NEWUOAOptimizer::optimize(RegistrationFramework& framework, std::vector<double> parameters)
{
    // A non-empty start vector redefines the parameter count; an empty one means starting from
    // zeros with the count already set.
    if (!parameters.empty())
        numParameters = static_cast<int>(parameters.size());
    else
        parameters.assign(static_cast<std::size_t>(numParameters), 0.0);
    const int n = numParameters;

    iterations = 0;
    if (maxCalls > 0 && n > 0)
    {
        parameterHistory.assign(maxCalls, n, 1, 1, 0.0);
        metricHistory.assign(maxCalls, 1, 1, 1, 0.0);
    }
    else
    {
        parameterHistory.assign();
        metricHistory.assign();
    }

    if (verbose)
    {
        std::cout << "ini parms: ";
        for (const double value : parameters)
            std::cout << "[" << value << "]";
        std::cout << std::endl << "radius: " << radius << std::endl << "maxcalls: " << maxCalls << std::endl;
    }

    const auto started = std::chrono::steady_clock::now();
    std::vector<double> x = parameters;
    std::vector<double> scratch(x.size());
    // The solver's point is const, so the framework gets a reusable mutable copy and cannot
    // disturb the solver's own data.
    auto objective = [&framework, &scratch](int count, const double* point) {
        std::copy(point, point + count, scratch.begin());
        return framework(count, scratch.data());
    };
    const newuoa::Result<double> result =
        newuoa::newuoa(n, 2 * n + 1, x.data(), radius, maxError, maxCalls, objective);
    if (result.status == newuoa::Status::InvalidArguments)
    {
        bestValue = 1.0;
    }
    else
    {
        bestValue = result.f;
        // The last point evaluated need not be the best, so the solution left in x is put back
        // into the framework.
        framework.updateParameters(x);
    }
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    elapsedTime += static_cast<double>(milliseconds) / 1000.0;

    if (verbose)
    {
        std::cout << "parms:" << std::endl;
        for (const double value : x)
            std::cout << "[" << value << "]";
        std::cout << std::endl;
    }
}

Optimizer* OptimizerFactory::getOptimizer(std::string&, int numberOfParameters)
{
    // The count given here sets the length of the zero start vector when optimize receives no
    // parameters.
    return new NEWUOAOptimizer(numberOfParameters);
}
