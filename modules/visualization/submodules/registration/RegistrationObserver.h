#pragma once

/// What the registration engine tells about its progress, on the thread that
/// runs it, once after every cost evaluation and once with 100 at the end:
/// setCurrentPercentage(p) with p in 0..100, then onProgressUpdate(false).
/// onProgressUpdate throws RegistrationCancelled to end the run; the engine
/// then stops at once and reports the run as cancelled.
class RegistrationObserver
{
public:
    virtual ~RegistrationObserver() = default;
    virtual void setCurrentPercentage(int percentage) = 0;
    virtual void onProgressUpdate(bool labelChanged) = 0;
};
