/*
 * Builds the widget tree of the tractography tab in code. setupUi creates the widgets on the given
 * form, names them, sets their ranges and some start values and places them in a two by two grid,
 * while the private helpers do the repeated creation work. The public pointers give access to the
 * widgets and are null until setupUi has run. No signal is connected here, so connections, by
 * object name or by pointer, have to follow setupUi.
 */
#pragma once

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

/// The form of the tractography tab: the tract buttons, the whole-brain and
/// ROI-based tracking boxes, the tracking parameters and the last run's note
/// on the left with the tract table below them; the ROI box on the right with
/// the ROI table below.
class Ui_QTabDTITractography
{
public:
    // These pointers own nothing: the form deletes its child widgets, so none should be deleted
    // through this class or used after the form is gone.
    QGridLayout* gridLayout = nullptr;
    // The containers for the upper left and upper right cells. Disabling or hiding one acts on the
    // controls inside it, but not on the tables, which are children of the form itself.
    QWidget* trackingWidgets = nullptr;
    QWidget* roiWidgets = nullptr;
    QGroupBox* groupBox_5 = nullptr;
    QPushButton* m_pushButtonAddTract = nullptr;
    QPushButton* m_pushButtonRemoveTract = nullptr;
    QPushButton* pushButton_5 = nullptr;
    QPushButton* pushButton_6 = nullptr;
    QPushButton* m_pushButtonShowTractStat = nullptr;
    QGroupBox* m_groupBoxGlobalTractography = nullptr;
    QRadioButton* m_radioButtonGlobalTract = nullptr;
    QPushButton* m_pushButtonGlobalTracts = nullptr;
    QGroupBox* m_groupBoxROITractography = nullptr;
    QRadioButton* m_radioButtonROITract = nullptr;
    QPushButton* m_pushButtonRoiTracts = nullptr;
    QCheckBox* checkBoxAutomaticRender = nullptr;
    QGroupBox* groupBox = nullptr;
    QLabel* label_3 = nullptr;
    QSpinBox* m_spinBoxMinFiberLength = nullptr;
    QLabel* label_5 = nullptr;
    QSpinBox* m_spinBoxMaxFiberLength = nullptr;
    QGroupBox* groupBox_2 = nullptr;
    QLabel* label_7 = nullptr;
    QSpinBox* m_spinBoxStoppingCriterionAngle = nullptr;
    QLabel* label_8 = nullptr;
    QDoubleSpinBox* m_doubleSpinBoxStoppingCriterionFA = nullptr;
    QGroupBox* groupBox_3 = nullptr;
    QLabel* label_10 = nullptr;
    QDoubleSpinBox* m_doubleSpinBoxSeedCreationFA = nullptr;
    QGroupBox* groupBox_8 = nullptr;
    QDoubleSpinBox* m_doubleSpinBoxWpunct = nullptr;
    QGroupBox* m_groupBoxROIPlaneFilter = nullptr;
    QLabel* label = nullptr;
    QSpinBox* m_spinBoxROIPlaneAngle = nullptr;
    QLabel* m_labelTrackingNote = nullptr;
    QGroupBox* groupBox_6 = nullptr;
    QCheckBox* checkBoxROI = nullptr;
    QPushButton* pushRemoveROI = nullptr;
    QPushButton* pushLoadROI = nullptr;
    QPushButton* pushSaveROI = nullptr;
    QGroupBox* m_groupBoxAddROI = nullptr;
    QPushButton* m_pushButtonAddSeedROI = nullptr;
    QPushButton* m_pushButtonAddNotROI = nullptr;
    QPushButton* m_pushButtonAddAndROI = nullptr;
    QTableWidget* m_tableWidgetTracts = nullptr;
    QTableWidget* m_tableWidgetROI = nullptr;

    // Call once on a form that has no layout yet, since a widget can hold only one. Each group box
    // is made before its contents, because it is the parent of both its layout and its controls.
    void setupUi(QWidget* form)
    {
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("QTabDTITractography"));
        form->resize(1129, 334);
        form->setWindowTitle(QWidget::tr("Form"));
        // Row 0 takes the two control containers and row 1 the two tables; column 0 is for tracts
        // and column 1 for ROIs.
        gridLayout = named(new QGridLayout(form), "gridLayout");
        gridLayout->setContentsMargins(2, 2, 2, 2);

        trackingWidgets = named(new QWidget(form), "trackingWidgets");
        trackingWidgets->setToolTip(tip("Neural Fiber Reconstruction."));
        auto* tracking = new QVBoxLayout(trackingWidgets);
        tracking->setContentsMargins(0, 0, 0, 0);
        // Actions and tracking modes go in the first row, numeric parameters in the second. Both
        // rows belong to the container's layout once added, so the class keeps no pointer to them.
        auto* firstRow = new QHBoxLayout();
        auto* secondRow = new QHBoxLayout();
        tracking->addLayout(firstRow);
        tracking->addLayout(secondRow);

        groupBox_5 = group(trackingWidgets, "groupBox_5", "Tracts", "Edit a fiber bundle.");
        auto* tracts = new QGridLayout(groupBox_5);
        m_pushButtonAddTract = button(groupBox_5, "m_pushButtonAddTract", "+ Add", "Add a new fiber bundle.", 60);
        m_pushButtonRemoveTract =
            button(groupBox_5, "m_pushButtonRemoveTract", "Remove", "Remove a fiber bundle.", 60);
        pushButton_5 = button(groupBox_5, "pushButton_5", "Load", "Load a fiber bundle.", 0);
        pushButton_6 = button(groupBox_5, "pushButton_6", "Save", "Save a fiber bundle.", 0);
        m_pushButtonShowTractStat =
            button(groupBox_5, "m_pushButtonShowTractStat", "Statistics", "Fiber bundle statistical metrics.", 0);
        tracts->addWidget(m_pushButtonAddTract, 0, 0);
        tracts->addWidget(m_pushButtonRemoveTract, 0, 1);
        tracts->addWidget(m_pushButtonShowTractStat, 0, 2);
        tracts->addWidget(pushButton_5, 1, 0);
        tracts->addWidget(pushButton_6, 1, 1);
        firstRow->addWidget(groupBox_5);

        m_groupBoxGlobalTractography = group(trackingWidgets, "m_groupBoxGlobalTractography", "Global tractography",
                                             "Activate whole-brain fiber reconstruction.");
        auto* global = new QHBoxLayout(m_groupBoxGlobalTractography);
        // This button and m_radioButtonROITract sit in different boxes. Qt's automatic exclusion
        // covers only buttons with the same parent, so checking one does not uncheck the other
        // through this form.
        m_radioButtonGlobalTract = named(new QRadioButton(m_groupBoxGlobalTractography), "m_radioButtonGlobalTract");
        m_radioButtonGlobalTract->setToolTip(tip("Checked activation."));
        m_pushButtonGlobalTracts =
            button(m_groupBoxGlobalTractography, "m_pushButtonGlobalTracts", "Start", "Start processing.", 0);
        // Sets both the least and the greatest width to 80. The ROI Start button below has 80 only
        // as its minimum and may grow.
        m_pushButtonGlobalTracts->setFixedWidth(80);
        global->addWidget(m_radioButtonGlobalTract);
        global->addWidget(m_pushButtonGlobalTracts);
        firstRow->addWidget(m_groupBoxGlobalTractography);

        m_groupBoxROITractography = group(trackingWidgets, "m_groupBoxROITractography", "ROI-based tractography",
                                          "Activate ROI-based fiber reconstruction.");
        auto* roiTracking = new QHBoxLayout(m_groupBoxROITractography);
        m_radioButtonROITract = named(new QRadioButton(m_groupBoxROITractography), "m_radioButtonROITract");
        m_radioButtonROITract->setToolTip(tip("Checked activation."));
        // ROI tracking with automatic start is the initial mode. Setting it here notifies no slot
        // of the caller, who gets the widgets only after setupUi returns.
        m_radioButtonROITract->setChecked(true);
        m_pushButtonRoiTracts =
            button(m_groupBoxROITractography, "m_pushButtonRoiTracts", "Start", "Manual start processing.", 80);
        checkBoxAutomaticRender = named(new QCheckBox(QWidget::tr("Automatic"), m_groupBoxROITractography),
                                        "checkBoxAutomaticRender");
        checkBoxAutomaticRender->setToolTip(tip("Automatic start processing."));
        checkBoxAutomaticRender->setChecked(true);
        roiTracking->addWidget(m_radioButtonROITract);
        roiTracking->addWidget(m_pushButtonRoiTracts);
        roiTracking->addWidget(checkBoxAutomaticRender);
        firstRow->addWidget(m_groupBoxROITractography);
        firstRow->addStretch(1);

        groupBox = group(trackingWidgets, "groupBox", "Fiber length", "Set valid fiber length.");
        auto* lengths = new QGridLayout(groupBox);
        label_3 = named(new QLabel(QWidget::tr("Min:"), groupBox), "label_3");
        // Runs from 0 to 1000 in steps of 10, against 0 to 10000 for the maximum. The two boxes do
        // not limit each other, and both start at 0.
        m_spinBoxMinFiberLength = spin(groupBox, "m_spinBoxMinFiberLength", "Minimum length.", 1000, 10);
        label_5 = named(new QLabel(QWidget::tr("Max:"), groupBox), "label_5");
        m_spinBoxMaxFiberLength = spin(groupBox, "m_spinBoxMaxFiberLength", "Maximum length.", 10000, 10);
        lengths->addWidget(label_3, 0, 0);
        lengths->addWidget(m_spinBoxMinFiberLength, 0, 1);
        lengths->addWidget(label_5, 1, 0);
        lengths->addWidget(m_spinBoxMaxFiberLength, 1, 1);
        secondRow->addWidget(groupBox);

        groupBox_2 = group(trackingWidgets, "groupBox_2", "Stopping criteria", "Tracking stopping conditions.");
        auto* stopping = new QGridLayout(groupBox_2);
        label_7 = named(new QLabel(QWidget::tr("Deflect>"), groupBox_2), "label_7");
        // Changes a copy of the label's font, so family and style stay as they were and only the
        // size becomes 9 points.
        QFont small = label_7->font();
        small.setPointSize(9);
        label_7->setFont(small);
        m_spinBoxStoppingCriterionAngle =
            spin(groupBox_2, "m_spinBoxStoppingCriterionAngle", "Adjacent segment deflection angle.", 90, 1);
        label_8 = named(new QLabel(QWidget::tr("FA <"), groupBox_2), "label_8");
        // This FA box and the one for seeds both get 0 to 1 from doubleSpin and are independent:
        // seeds can ask for more than 0.30 while tracking stops below 0.15.
        m_doubleSpinBoxStoppingCriterionFA = doubleSpin(groupBox_2, "m_doubleSpinBoxStoppingCriterionFA",
                                                        "Degree of  diffusion process anisotropy.");
        stopping->addWidget(label_7, 0, 0);
        stopping->addWidget(m_spinBoxStoppingCriterionAngle, 0, 1);
        stopping->addWidget(label_8, 1, 0);
        stopping->addWidget(m_doubleSpinBoxStoppingCriterionFA, 1, 1);
        secondRow->addWidget(groupBox_2);

        groupBox_3 = group(trackingWidgets, "groupBox_3", "Seed creation", "Seed setting conditions.");
        auto* seeds = new QGridLayout(groupBox_3);
        label_10 = named(new QLabel(QWidget::tr("FA >"), groupBox_3), "label_10");
        m_doubleSpinBoxSeedCreationFA =
            doubleSpin(groupBox_3, "m_doubleSpinBoxSeedCreationFA", "Degree of  diffusion process anisotropy.");
        seeds->addWidget(label_10, 0, 0);
        seeds->addWidget(m_doubleSpinBoxSeedCreationFA, 0, 1);
        secondRow->addWidget(groupBox_3);

        groupBox_8 = group(trackingWidgets, "groupBox_8", "Wpunct",
                           "Effect of previously tracking segment direction on current segment direction.");
        auto* wpunct = new QHBoxLayout(groupBox_8);
        m_doubleSpinBoxWpunct = doubleSpin(groupBox_8, "m_doubleSpinBoxWpunct",
                                           "Effect of previously tracking segment direction on current segment direction.");
        // The only parameter that gets a start value here. The other number boxes stay at 0, the
        // lower end of their range, until the caller fills them.
        m_doubleSpinBoxWpunct->setValue(0.5);
        wpunct->addWidget(m_doubleSpinBoxWpunct);
        secondRow->addWidget(groupBox_8);

        m_groupBoxROIPlaneFilter = group(trackingWidgets, "m_groupBoxROIPlaneFilter", "ROI Filter", nullptr);
        // Makes the box title a switch: while it is off, Qt disables the label and the angle box
        // inside. setChecked has an effect only on a checkable box, so it comes second.
        m_groupBoxROIPlaneFilter->setCheckable(true);
        m_groupBoxROIPlaneFilter->setChecked(true);
        auto* plane = new QHBoxLayout(m_groupBoxROIPlaneFilter);
        label = named(new QLabel(QWidget::tr("Initial deviation <"), m_groupBoxROIPlaneFilter), "label");
        m_spinBoxROIPlaneAngle = spin(m_groupBoxROIPlaneFilter, "m_spinBoxROIPlaneAngle",
                                      "Preferred initial tracking direction aligned with ROI plane normal. Set "
                                      "acceptable deviation limit.",
                                      90, 1);
        plane->addWidget(label);
        plane->addWidget(m_spinBoxROIPlaneAngle);
        secondRow->addWidget(m_groupBoxROIPlaneFilter);
        secondRow->addStretch(1);
        // Why the last tracking run kept no fiber (empty otherwise).
        m_labelTrackingNote = named(new QLabel(trackingWidgets), "m_labelTrackingNote");
        // Wrapping lets a long reason take more lines instead of widening the tracking column, and
        // selectable text can be copied by the user.
        m_labelTrackingNote->setWordWrap(true);
        m_labelTrackingNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
        tracking->addWidget(m_labelTrackingNote);
        gridLayout->addWidget(trackingWidgets, 0, 0);

        roiWidgets = named(new QWidget(form), "roiWidgets");
        auto* roiColumn = new QVBoxLayout(roiWidgets);
        roiColumn->setContentsMargins(0, 0, 0, 0);
        groupBox_6 = group(roiWidgets, "groupBox_6", "ROI", nullptr);
        auto* roi = new QGridLayout(groupBox_6);
        checkBoxROI = named(new QCheckBox(QWidget::tr("Enable"), groupBox_6), "checkBoxROI");
        checkBoxROI->setMinimumWidth(64);
        pushRemoveROI = button(groupBox_6, "pushRemoveROI", "Remove", nullptr, 60);
        pushLoadROI = button(groupBox_6, "pushLoadROI", "Load", nullptr, 60);
        pushSaveROI = button(groupBox_6, "pushSaveROI", "Save", nullptr, 60);
        // The DRAW box is nested in the ROI box, so disabling groupBox_6 disables its three
        // buttons too.
        m_groupBoxAddROI = group(groupBox_6, "m_groupBoxAddROI", "DRAW", nullptr);
        auto* draw = new QHBoxLayout(m_groupBoxAddROI);
        m_pushButtonAddSeedROI = button(m_groupBoxAddROI, "m_pushButtonAddSeedROI", "SEED", nullptr, 0);
        m_pushButtonAddNotROI = button(m_groupBoxAddROI, "m_pushButtonAddNotROI", " NOT ", nullptr, 0);
        m_pushButtonAddAndROI = button(m_groupBoxAddROI, "m_pushButtonAddAndROI", "AND", nullptr, 0);
        draw->addWidget(m_pushButtonAddSeedROI);
        draw->addWidget(m_pushButtonAddNotROI);
        draw->addWidget(m_pushButtonAddAndROI);
        roi->addWidget(checkBoxROI, 0, 0);
        roi->addWidget(pushRemoveROI, 0, 1);
        roi->addWidget(pushLoadROI, 0, 2);
        roi->addWidget(pushSaveROI, 0, 3);
        roi->addWidget(m_groupBoxAddROI, 1, 0, 1, 4);
        roiColumn->addWidget(groupBox_6);
        gridLayout->addWidget(roiWidgets, 0, 1);

        // Both tables start with no rows and no columns; headers and entries are up to the code
        // that uses the form.
        m_tableWidgetTracts = named(new QTableWidget(form), "m_tableWidgetTracts");
        m_tableWidgetROI = named(new QTableWidget(form), "m_tableWidgetROI");
        gridLayout->addWidget(m_tableWidgetTracts, 1, 0);
        gridLayout->addWidget(m_tableWidgetROI, 1, 1);
        // Extra width is shared 3 to 1, so of 400 spare pixels about 300 go to the tract side and
        // 100 to the ROI side.
        gridLayout->setColumnStretch(0, 3);
        gridLayout->setColumnStretch(1, 1);
    }

private:
    // Gives the pointer back in its own type, so the result fits a typed field directly. Renaming
    // a widget can break a slot named after it, such as on_m_pushButtonAddTract_clicked.
    template <class W>
    static W* named(W* widget, const char* name)
    {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    }
    // QWidget::tr looks texts up in the translation context QWidget, so translations have to be
    // filed there and not under the name of the tab.
    static QString tip(const char* text) { return QWidget::tr(text); }
    static QGroupBox* group(QWidget* parent, const char* name, const char* title, const char* tooltip)
    {
        auto* box = named(new QGroupBox(QWidget::tr(title), parent), name);
        if (tooltip != nullptr)
            box->setToolTip(tip(tooltip));
        return box;
    }
    // A minimumWidth of 0 leaves the width to Qt: Remove gets at least 60 pixels, while Load in
    // the tract box follows its text and style.
    static QPushButton* button(QWidget* parent, const char* name, const char* text, const char* tooltip,
                               int minimumWidth)
    {
        auto* b = named(new QPushButton(QWidget::tr(text), parent), name);
        if (tooltip != nullptr)
            b->setToolTip(tip(tooltip));
        if (minimumWidth > 0)
            b->setMinimumWidth(minimumWidth);
        return b;
    }
    // The lower limit is fixed at 0. The length boxes depend on setRange, since a new QSpinBox
    // stops at 99.
    static QSpinBox* spin(QWidget* parent, const char* name, const char* tooltip, int maximum, int step)
    {
        auto* s = named(new QSpinBox(parent), name);
        s->setToolTip(tip(tooltip));
        s->setRange(0, maximum);
        s->setSingleStep(step);
        s->setKeyboardTracking(false); // typed values count once the box is left, not per keystroke
        return s;
    }
    // For values from 0 to 1. A new QDoubleSpinBox keeps two decimals, which fits the step of
    // 0.01; a finer step would need setDecimals or be rounded away.
    static QDoubleSpinBox* doubleSpin(QWidget* parent, const char* name, const char* tooltip)
    {
        auto* s = named(new QDoubleSpinBox(parent), name);
        s->setToolTip(tip(tooltip));
        s->setRange(0.0, 1.0);
        s->setSingleStep(0.01);
        // Typing 0.25 thus gives one valueChanged at the end instead of an extra one at 0.2; the
        // arrows still report each step at once.
        s->setKeyboardTracking(false);
        return s;
    }
};

namespace Ui
{
// Adds nothing but the name Ui::QTabDTITractography, which the tab's header forward-declares for
// its unique_ptr. Name and namespace have to stay the same for the two to match.
class QTabDTITractography : public Ui_QTabDTITractography
{
};
} // namespace Ui
