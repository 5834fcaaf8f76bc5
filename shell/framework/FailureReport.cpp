/*
 * Drops repeated failures by remembering each pair of place and reason in one process-wide set,
 * guarded by the same mutex as the notifier.
 */
#include "shell/framework/FailureReport.h"

#include <iostream>
#include <mutex>
#include <set>
#include <utility>

namespace
{
struct ReportState
{
    std::mutex mutex;
    std::set<std::string> reported;
    FailureReport::Notifier notifier;
};

ReportState& state()
{
    static ReportState instance;
    return instance;
}
} // namespace

void FailureReport::setNotifier(Notifier notifier)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().notifier = std::move(notifier);
}

bool FailureReport::report(const std::string& where, const std::string& reason)
{
    // Copied under the lock but called after its release, so a notifier that itself calls report()
    // or setNotifier() does not deadlock on the non-recursive mutex.
    Notifier notifier;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (!state().reported.insert(where + '\n' + reason).second)
            return false;
        notifier = state().notifier;
    }
    std::cerr << where << " -->> " << reason << std::endl;
    if (notifier)
        notifier(reason);
    return true;
}

void FailureReport::forgetReported()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().reported.clear();
}
