#pragma once

// Records what FailureReport hands to the user while a test runs, in place of
// the application's message boxes.

#include "shell/framework/FailureReport.h"

#include <string>
#include <vector>

namespace feln_test
{
class FailureRecorder
{
public:
    FailureRecorder()
    {
        FailureReport::forgetReported();
        FailureReport::setNotifier([this](const std::string& reason) { reasons.push_back(reason); });
    }
    ~FailureRecorder() { FailureReport::setNotifier({}); }

    FailureRecorder(const FailureRecorder&) = delete;
    FailureRecorder& operator=(const FailureRecorder&) = delete;

    std::vector<std::string> reasons;
};
} // namespace feln_test
