#pragma once

#include <exception>

/// Thrown by ProgressDialog::onProgressUpdate, in the thread that reports
/// progress, once the user has closed the progress window.
class ProgressDialogAbortException : public std::exception
{
public:
    const char* what() const noexcept override;
};
