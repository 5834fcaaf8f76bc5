/*
 * Lays out the EPI correction form and fills in its texts. setupUi creates the widgets from the
 * outside in, places them on a two-row grid and ends by calling retranslateUi, which sets the
 * visible strings and can run again after a language change. The member pointers stay null until
 * setupUi has run, so retranslateUi cannot come first. The widgets are created with a Qt parent
 * and are deleted with the form; the pointers here do not own them.
 */
#pragma once

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QWidget>

/// The EPI correction panel's form: the "Epi Correction" group with the
/// three feedback boxes and their buttons, "Start" and "Open corrected image".
class Ui_QToolEpiCorrection
{
public:
    // The layout of the form itself; the group box is its one item.
    QHBoxLayout* horizontalLayout = nullptr;
    QGroupBox* groupBox = nullptr;
    QGridLayout* gridLayout = nullptr;
    QCheckBox* m_checkBoxDiffusionFile = nullptr;
    // Starts disabled, unlike the other buttons.
    QPushButton* m_pushButtonDiffusionFile = nullptr;
    QCheckBox* m_checkBoxOutput = nullptr;
    QPushButton* m_pushButtonOutput = nullptr;
    QCheckBox* m_checkBoxAnatomicalFile = nullptr;
    QPushButton* m_pushButtonAnatomicalFile = nullptr;
    // Stretches column 2 in the second row, which keeps the anatomical pair on the left apart from
    // "Start".
    QSpacerItem* horizontalSpacer = nullptr;
    QPushButton* m_pushButtonStart = nullptr;
    QSpacerItem* horizontalSpacer_2 = nullptr;
    QCheckBox* m_checkBoxOpenCorrectedImage = nullptr;

    // Builds the whole tree below form. Call it once per form, because a Qt widget takes only one
    // layout.
    void setupUi(QWidget* form)
    {
        // A name the caller has already given is kept, so style sheets or lookups by that name go
        // on working.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("QToolEpiCorrection"));
        form->resize(470, 93);

        // Passing the form to the constructor installs the layout on it; the grid is installed on
        // the group box in the same way.
        horizontalLayout = new QHBoxLayout(form);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setContentsMargins(1, 1, 1, 1);
        groupBox = new QGroupBox(form);
        groupBox->setObjectName(QStringLiteral("groupBox"));
        gridLayout = new QGridLayout(groupBox);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setVerticalSpacing(2);
        gridLayout->setContentsMargins(2, 2, 1, 1);

        // Row 0 holds the diffusion pair in columns 0 and 1 and the output pair in columns 3 and
        // 4. Row 1 holds the anatomical pair in columns 0 and 1, "Start" in column 4 and the last
        // check box in column 6.
        m_checkBoxDiffusionFile = checkBox(groupBox, "m_checkBoxDiffusionFile");
        gridLayout->addWidget(m_checkBoxDiffusionFile, 0, 0, 1, 1);
        m_pushButtonDiffusionFile = button(groupBox, "m_pushButtonDiffusionFile");
        // The button is shown but cannot be clicked until other code enables it.
        m_pushButtonDiffusionFile->setEnabled(false);
        gridLayout->addWidget(m_pushButtonDiffusionFile, 0, 1, 1, 1);
        m_checkBoxOutput = checkBox(groupBox, "m_checkBoxOutput");
        gridLayout->addWidget(m_checkBoxOutput, 0, 3, 1, 1);
        m_pushButtonOutput = button(groupBox, "m_pushButtonOutput");
        gridLayout->addWidget(m_pushButtonOutput, 0, 4, 1, 1);
        m_checkBoxAnatomicalFile = checkBox(groupBox, "m_checkBoxAnatomicalFile");
        gridLayout->addWidget(m_checkBoxAnatomicalFile, 1, 0, 1, 1);
        m_pushButtonAnatomicalFile = button(groupBox, "m_pushButtonAnatomicalFile");
        gridLayout->addWidget(m_pushButtonAnatomicalFile, 1, 1, 1, 1);
        // Minimum width 10, growing sideways only. A spacer is no widget and has no parent: the
        // grid owns it once addItem has run.
        horizontalSpacer = new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        gridLayout->addItem(horizontalSpacer, 1, 2, 1, 1);
        m_pushButtonStart = button(groupBox, "m_pushButtonStart");
        gridLayout->addWidget(m_pushButtonStart, 1, 4, 1, 1);
        // Column 5 takes up free width too, so "Start" stays under the output button and the check
        // box moves to the right edge.
        horizontalSpacer_2 = new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        gridLayout->addItem(horizontalSpacer_2, 1, 5, 1, 1);
        m_checkBoxOpenCorrectedImage = checkBox(groupBox, "m_checkBoxOpenCorrectedImage");
        gridLayout->addWidget(m_checkBoxOpenCorrectedImage, 1, 6, 1, 1);

        horizontalLayout->addWidget(groupBox);
        // Comes last because it writes to every widget created above.
        retranslateUi(form);
    }

    // Sets each visible text and tool tip afresh from the translation in force, so a second call
    // replaces the texts and leaves the check states alone.
    void retranslateUi(QWidget* form)
    {
        // The first argument is the translation context. It has to match the context in the
        // translation files, otherwise the English source text is shown.
        auto tr = [](const char* text) { return QCoreApplication::translate("QToolEpiCorrection", text, nullptr); };
        const QString feedback = tr("<html><head/><body><p>User action feedback.</p></body></html>\n");
        form->setWindowTitle(tr("Form"));
        form->setToolTip(tr("<html><head/><body><p>Geometric distortion correction in Diffusion-Weighted Imaging "
                            "(DWI) acquired with Echo-Planar Imaging (EPI).</p></body></html>"));
        groupBox->setToolTip(
            tr("EPI correction based on the deformable co-registration of DWI volume to an anatomical volume."));
        groupBox->setTitle(tr("Epi Correction"));
        m_checkBoxDiffusionFile->setToolTip(feedback);
        // The three feedback boxes carry no caption: the button beside each one names what it
        // reports on.
        m_checkBoxDiffusionFile->setText(QString());
        m_pushButtonDiffusionFile->setToolTip(
            tr("<html><head/><body><p>Diffusion-Weighted Imaging (DWI) file.</p></body></html>"));
        m_pushButtonDiffusionFile->setText(tr("Diffusion Volume"));
        m_checkBoxOutput->setToolTip(feedback);
        m_checkBoxOutput->setText(QString());
        m_pushButtonOutput->setToolTip(tr("<html><head/><body><p>Set the folder to save EPI-distortion corrected "
                                          "volume in NIfTI format.</p></body></html>\n"));
        m_pushButtonOutput->setText(tr("Output Folder"));
        m_checkBoxAnatomicalFile->setToolTip(feedback);
        m_checkBoxAnatomicalFile->setText(QString());
        m_pushButtonAnatomicalFile->setToolTip(
            tr("<html><head/><body><p>Structural (anatomical) imaging file.</p></body></html>"));
        m_pushButtonAnatomicalFile->setText(tr("Anatomical Volume"));
        m_pushButtonStart->setToolTip(tr("<html><head/><body><p>Start processing.</p></body></html>\n"));
        m_pushButtonStart->setText(tr("Start"));
        m_checkBoxOpenCorrectedImage->setToolTip(tr("<html><head/><body><p>Activate the rendering of the corrected "
                                                    "volume in new tab.</p></body></html>\n"));
        m_checkBoxOpenCorrectedImage->setText(tr("Open corrected image"));
    }

private:
    // Creates a check box owned by parent. The object name equals the member name, so that the
    // widget can be found by it.
    static QCheckBox* checkBox(QWidget* parent, const char* name)
    {
        auto* box = new QCheckBox(parent);
        box->setObjectName(QString::fromUtf8(name));
        return box;
    }

    static QPushButton* button(QWidget* parent, const char* name)
    {
        auto* push = new QPushButton(parent);
        push->setObjectName(QString::fromUtf8(name));
        return push;
    }
};
