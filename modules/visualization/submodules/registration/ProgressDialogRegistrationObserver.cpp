/*
 * Passes the engine's progress to a dialog, does nothing when the dialog is null, and turns the
 * dialog's abort exception into RegistrationCancelled, the type RegistrationFramework::run catches
 * to end a run as cancelled.
 */
#include "modules/visualization/submodules/registration/ProgressDialogRegistrationObserver.h"

#include "modules/visualization/submodules/registration/RegistrationError.h"
#include "shell/framework/ProgressDialog.h"
#include "shell/framework/ProgressDialogAbortException.h"

void ProgressDialogRegistrationObserver::setCurrentPercentage(int percentage)
{
    if (m_Dialog != nullptr)
        m_Dialog->setCurrentPercentage(percentage);
}

void ProgressDialogRegistrationObserver::onProgressUpdate(bool labelChanged)
{
    if (m_Dialog == nullptr)
        return;
    try
    {
        m_Dialog->onProgressUpdate(labelChanged);
    }
    catch (const ProgressDialogAbortException&)
    {
        throw RegistrationCancelled();
    }
}
