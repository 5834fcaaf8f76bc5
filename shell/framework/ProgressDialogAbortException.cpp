/*
 * Supplies the fixed literal text that executeTask() copies as the error message.
 */
#include "shell/framework/ProgressDialogAbortException.h"

const char* ProgressDialogAbortException::what() const noexcept
{
    return "RegistrationAbortException";
}
