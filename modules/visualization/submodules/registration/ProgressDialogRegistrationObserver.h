#pragma once

#include "modules/visualization/submodules/registration/RegistrationObserver.h"

class ProgressDialog;

/// Shows the engine's progress in a progress dialog that the caller keeps
/// open (between its start() and finish()); the dialog's cancel becomes the
/// engine's cancel.
class ProgressDialogRegistrationObserver : public RegistrationObserver
{
public:
    explicit ProgressDialogRegistrationObserver(ProgressDialog* dialog) : m_Dialog(dialog) {}

    void setCurrentPercentage(int percentage) override;
    /// Throws RegistrationCancelled once the dialog reports that the user cancelled.
    void onProgressUpdate(bool labelChanged) override;

private:
    ProgressDialog* m_Dialog;
};
