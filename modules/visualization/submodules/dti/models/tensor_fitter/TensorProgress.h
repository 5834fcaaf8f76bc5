#pragma once

#include <string>

/// What the tensor field needs of a progress dialog: the shell plugs its
/// ProgressDialog in through an adapter (or by deriving from this).
///
/// start() shows the dialog and returns; the field then works on the calling
/// thread and reports between slices. onProgressUpdate() may throw to cancel
/// (the shell's ProgressDialogAbortException): the field then discards the
/// partial computation, calls finish() and lets the exception through.
class TensorProgress
{
public:
    virtual ~TensorProgress() = default;
    virtual void setMinPercentage(int value) = 0;
    virtual void setMaxPercentage(int value) = 0;
    virtual void setCurrentPercentage(int value) = 0;
    virtual void setLabelText(const std::string& text) = 0;
    virtual void start() = 0;
    virtual void onProgressUpdate(bool labelChanged) = 0;
    virtual void finish() = 0;
};
