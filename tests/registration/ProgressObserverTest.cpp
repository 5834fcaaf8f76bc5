/*
 * Checks that the observer passes percentages on to a progress dialog and translates the dialog's
 * abort exception into RegistrationCancelled, the one the registration code expects. Each step
 * sets the percentage first and then calls the update, which is when the dialog reads it.
 */
#include "modules/visualization/submodules/registration/ProgressDialogRegistrationObserver.h"
#include "modules/visualization/submodules/registration/RegistrationError.h"
#include "shell/framework/ProgressDialog.h"
#include "shell/framework/ProgressDialogAbortException.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/// A progress dialog without a window: the user cancels at update number `cancelAt`.
class ScriptedDialog : public ProgressDialog
{
public:
    explicit ScriptedDialog(int cancelAt) : m_CancelAt(cancelAt) {}
    void start() override {}
    void finish() override {}
    void onProgressUpdate(bool labelChanged) override
    {
        shown.push_back(getCurrentPercentage());
        labels.push_back(labelChanged);
        // The check follows the recording, so the cancelled update is kept too: with `cancelAt` 3,
        // the value 40 is in `shown` although that call throws.
        if (static_cast<int>(shown.size()) >= m_CancelAt)
            throw ProgressDialogAbortException();
    }
    std::vector<int> shown;
    std::vector<bool> labels;

private:
    int m_CancelAt;
};
} // namespace

TEST(ProgressDialogObserver, ShowsEachPercentageAndTurnsTheDialogsCancelIntoTheEngines)
{
    ScriptedDialog dialog(3);
    ProgressDialogRegistrationObserver observer(&dialog);
    observer.setCurrentPercentage(10);
    observer.onProgressUpdate(false);
    observer.setCurrentPercentage(25);
    observer.onProgressUpdate(false);
    observer.setCurrentPercentage(40);
    EXPECT_THROW(observer.onProgressUpdate(false), RegistrationCancelled);
    EXPECT_EQ(dialog.shown, (std::vector<int>{10, 25, 40}));
    EXPECT_EQ(dialog.labels, (std::vector<bool>{false, false, false}));

    // An observer without a dialog must accept updates and do nothing.
    ProgressDialogRegistrationObserver none(nullptr);
    none.setCurrentPercentage(50);
    EXPECT_NO_THROW(none.onProgressUpdate(false));
}
