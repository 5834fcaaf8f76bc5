#pragma once

#include "modules/visualization/submodules/registration/util/RegistrationImage.h"

#include <ostream>
#include <string>
#include <vector>

class RegistrationConfig;
class RegistrationFramework;

/// The optimizer of the registration engine: minimises the framework's cost
/// (the negated metric) over the parameters of the current level's transform,
/// one pyramid level at a time, and keeps the history of the evaluated points.
class Optimizer
{
public:
    explicit Optimizer(int parameterCount = 0) : numParameters(parameterCount) {}
    virtual ~Optimizer() = default;
    /// Leaves the framework's transform at the best point found.
    virtual void optimize(RegistrationFramework& framework, std::vector<double> parameters) = 0;
    /// Told once per evaluation, with the metric itself (not negated).
    virtual void updateIteration(std::vector<double>& parameters, double value) = 0;
    virtual int progressPercentage() const = 0;
    /// The evaluation budget of the level; levels past the end of the list reuse its last entry.
    virtual void updateLevel(int level);
    /// Appends the budgets of optimizerMaxCallsPyramid(); copies verbose and optimizerMaxError.
    virtual void parseConfig(const RegistrationConfig& config);
    /// Gives every level up to `levels` a budget (the list's last entry for
    /// levels past its end), so that the progress runs over the whole pyramid.
    virtual void setLevelCount(int levels);

    /// "% iteracoes: <evaluations> / tempo(s): <seconds> / max MI: <best metric>" and a line end.
    void printResult(std::ostream& stream) const;
    /// Writes "parameter_history.txt" and "metric_history.txt" (CImg's ASCII
    /// format, the last level's evaluations only) into `folder`; the image
    /// library's exception when a file cannot be written or nothing was optimised.
    void saveParameterHistory(const std::string& folder = ".");

    int getNumParameters() const { return numParameters; }
    int getMaxCalls() const { return maxCalls; }
    double getMaxError() const { return maxError; }
    double getBestValue() const { return bestValue; }
    int getIterations() const { return iterations; }
    double getElapsedTime() const { return elapsedTime; }
    const std::vector<int>& getMaxCallsPyramid() const { return maxCallsPyramid; }
    const cimg_library::CImg<double>& getParameterHistory() const { return parameterHistory; }
    const cimg_library::CImg<double>& getMetricHistory() const { return metricHistory; }

protected:
    int numParameters = 0;
    int maxCalls = 200;
    double maxError = 1e-6;
    double bestValue = 0.0;
    int iterations = 0;
    double elapsedTime = 0.0;
    cimg_library::CImg<double> parameterHistory;
    cimg_library::CImg<double> metricHistory;
    std::vector<int> maxCallsPyramid;
    int verbose = 1;
};

/// NEWUOA with NPT = 2n + 1, the level's radius as RHOBEG, maxError as RHOEND
/// and the level's budget as MAXFUN.
class NEWUOAOptimizer : public Optimizer
{
public:
    explicit NEWUOAOptimizer(int parameterCount = 0) : Optimizer(parameterCount) {}
    ~NEWUOAOptimizer() override = default;
    void optimize(RegistrationFramework& framework, std::vector<double> parameters) override;
    void updateIteration(std::vector<double>& parameters, double value) override;
    /// callsDone * 100 / totalCalls, truncated; 0 when totalCalls is not positive.
    int progressPercentage() const override;
    /// Budget and radius of the level; callsDone = the budgets of the earlier levels.
    void updateLevel(int level) override;
    /// The base settings, then the radii of optimizerStepPyramid(); totalCalls = sum of the budgets.
    void parseConfig(const RegistrationConfig& config) override;
    void setLevelCount(int levels) override;

    double getRadius() const { return radius; }
    const std::vector<double>& getStepPyramid() const { return stepPyramid; }
    int getTotalCalls() const { return totalCalls; }
    int getCallsDone() const { return callsDone; }

private:
    double radius = 0.5;
    std::vector<double> stepPyramid;
    int totalCalls = 0;
    int callsDone = 0;
};

/// Every name gives a NEWUOA optimizer for n parameters; the caller owns it.
class OptimizerFactory
{
public:
    static Optimizer* getOptimizer(std::string& name, int numberOfParameters);
};
