/*
 * Builds the widgets of the 2D slice panel and gives them their texts. setupUi lays the group out
 * in two halves: axial above sagittal on the left, coronal above the reset button and the check
 * box on the right. Small helpers create the labels, boxes and sliders with the group as parent,
 * so the group has to exist before they are called. Boxes, sliders, button and check box start
 * disabled, and the form does not link a box with its slider.
 */
#pragma once

#include <QCheckBox>
#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QWidget>

/// The 2D slice panel's form: the checkable "Slice location" group with a
/// spin box and a slider per view, "Reset Slices" and "in 3D view".
class Ui_QTool2DSlice
{
public:
    // Null until setupUi has run; afterwards Qt's parent ownership deletes the widgets with the
    // form.
    QHBoxLayout* horizontalLayout = nullptr;
    // Parent of the labels, inputs and buttons below, and itself the on and off switch through its
    // check mark.
    QGroupBox* m_groupBoxSliceLocation = nullptr;
    QHBoxLayout* horizontalLayout_11 = nullptr;
    QGridLayout* gridLayout_15 = nullptr;
    QGridLayout* gridLayout_16 = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QLabel* m_labelAxialSlice = nullptr;
    QSpinBox* m_spinBoxAxialSlice = nullptr;
    QSlider* m_sliderAxialSlice = nullptr;
    QLabel* m_labelSagitalSlice = nullptr;
    QSpinBox* m_spinBoxSagitalSlice = nullptr;
    // The spelling with one "t" is repeated in the object name and in QTool2DSlice's slot
    // on_m_sliderSagitalSlice_valueChanged. Connecting by name needs these to agree, so change
    // them together or not at all.
    QSlider* m_sliderSagitalSlice = nullptr;
    QLabel* m_labelCoronalSlice = nullptr;
    QSpinBox* m_spinBoxCoronalSlice = nullptr;
    QSlider* m_sliderCoronalSlice = nullptr;
    QPushButton* m_pushButtonResetSlices = nullptr;
    QCheckBox* m_checkBoxSynchronizeWithClipping = nullptr;

    // Call once on a non-null form without a layout, before slots are connected by name.
    void setupUi(QWidget* form)
    {
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("QTool2DSlice"));
        form->resize(692, 85);
        horizontalLayout = new QHBoxLayout(form);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setContentsMargins(0, 0, 0, 0);
        m_groupBoxSliceLocation = new QGroupBox(form);
        m_groupBoxSliceLocation->setObjectName(QStringLiteral("m_groupBoxSliceLocation"));
        // A checkable group starts checked, and Qt disables its children while it is unchecked.
        // Checking it again does not enable children that were disabled explicitly, as the inputs
        // below are.
        m_groupBoxSliceLocation->setCheckable(true);
        m_groupBoxSliceLocation->setFont(pointFont(8));
        horizontalLayout->addWidget(m_groupBoxSliceLocation);
        // Installed on the group through the constructor; the two grids created below are added to
        // it side by side.
        horizontalLayout_11 = new QHBoxLayout(m_groupBoxSliceLocation);
        horizontalLayout_11->setObjectName(QStringLiteral("horizontalLayout_11"));
        horizontalLayout_11->setSpacing(2);
        horizontalLayout_11->setContentsMargins(6, 1, 6, 1);

        // Has no parent yet; addLayout hands it to the group's layout once it is filled.
        gridLayout_15 = new QGridLayout();
        gridLayout_15->setObjectName(QStringLiteral("gridLayout_15"));
        gridLayout_15->setHorizontalSpacing(6);
        gridLayout_15->setVerticalSpacing(0);
        m_labelAxialSlice = label("m_labelAxialSlice");
        m_spinBoxAxialSlice = spinBox("m_spinBoxAxialSlice");
        m_sliderAxialSlice = slider("m_sliderAxialSlice");
        gridLayout_15->addWidget(m_labelAxialSlice, 0, 0);
        gridLayout_15->addWidget(m_spinBoxAxialSlice, 0, 1);
        gridLayout_15->addWidget(m_sliderAxialSlice, 0, 2);
        // Second row of the left grid, with the same columns as the axial row so that boxes and
        // sliders line up.
        m_labelSagitalSlice = label("m_labelSagitalSlice");
        m_spinBoxSagitalSlice = spinBox("m_spinBoxSagitalSlice");
        m_sliderSagitalSlice = slider("m_sliderSagitalSlice");
        gridLayout_15->addWidget(m_labelSagitalSlice, 1, 0);
        gridLayout_15->addWidget(m_spinBoxSagitalSlice, 1, 1);
        gridLayout_15->addWidget(m_sliderSagitalSlice, 1, 2);
        horizontalLayout_11->addLayout(gridLayout_15);

        gridLayout_16 = new QGridLayout();
        gridLayout_16->setObjectName(QStringLiteral("gridLayout_16"));
        gridLayout_16->setVerticalSpacing(0);
        // Label and box share this nested layout so that together they occupy one grid cell,
        // directly above the reset button.
        horizontalLayout_3 = new QHBoxLayout();
        horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
        horizontalLayout_3->setSpacing(6);
        m_labelCoronalSlice = label("m_labelCoronalSlice");
        m_spinBoxCoronalSlice = spinBox("m_spinBoxCoronalSlice");
        horizontalLayout_3->addWidget(m_labelCoronalSlice);
        horizontalLayout_3->addWidget(m_spinBoxCoronalSlice);
        gridLayout_16->addLayout(horizontalLayout_3, 0, 1);
        m_sliderCoronalSlice = slider("m_sliderCoronalSlice");
        // Column 2 holds the slider and, one row below, the check box. Column 0 of this grid stays
        // empty.
        gridLayout_16->addWidget(m_sliderCoronalSlice, 0, 2);
        m_pushButtonResetSlices = new QPushButton(m_groupBoxSliceLocation);
        m_pushButtonResetSlices->setObjectName(QStringLiteral("m_pushButtonResetSlices"));
        // The button and the check box set 10 points themselves; otherwise they would inherit the
        // group's 8.
        m_pushButtonResetSlices->setFont(pointFont(10));
        m_pushButtonResetSlices->setEnabled(false);
        gridLayout_16->addWidget(m_pushButtonResetSlices, 1, 1);
        // QTool2DSlice handles this box's clicked signal, which Qt emits for user action but not
        // for setChecked, so showing a state from code does not trigger the slot.
        m_checkBoxSynchronizeWithClipping = new QCheckBox(m_groupBoxSliceLocation);
        m_checkBoxSynchronizeWithClipping->setObjectName(QStringLiteral("m_checkBoxSynchronizeWithClipping"));
        m_checkBoxSynchronizeWithClipping->setFont(pointFont(10));
        m_checkBoxSynchronizeWithClipping->setEnabled(false);
        gridLayout_16->addWidget(m_checkBoxSynchronizeWithClipping, 1, 2);
        horizontalLayout_11->addLayout(gridLayout_16);
        // Comes last because it writes to the widgets created above.
        retranslateUi(form);
    }

    // Only texts and tooltips change here, so a later call for another language keeps slices and
    // enabled states.
    void retranslateUi(QWidget* form)
    {
        // The context name is part of the lookup key, so changing it would lose existing
        // translations.
        const auto tr = [](const char* text) { return QCoreApplication::translate("QTool2DSlice", text); };
        form->setWindowTitle(tr("Form"));
        m_groupBoxSliceLocation->setTitle(tr("Slice location"));
        m_groupBoxSliceLocation->setToolTip(tr("<html><head/><body><p>Select the slice.</p></body></html>"));
        m_labelAxialSlice->setText(
            tr("<html><head/><body><p><span style=\" font-size:10pt;\">Axial</span></p></body></html>"));
        m_labelAxialSlice->setToolTip(tr("<html><head/><body><p>in the top right (axial) window.</p></body></html>"));
        m_labelSagitalSlice->setText(
            tr("<html><head/><body><p><span style=\" font-size:10pt;\">Sagital</span></p></body></html>"));
        m_labelSagitalSlice->setToolTip(
            tr("<html><head/><body><p>Select the slice in the bottom left (sagittal) window.</p></body></html>"));
        m_labelCoronalSlice->setText(
            tr("<html><head/><body><p><span style=\" font-size:10pt;\">Coronal</span></p></body></html>"));
        m_labelCoronalSlice->setToolTip(
            tr("<html><head/><body><p>Select the slice in the bottom right (coronal) window.</p></body></html>"));
        // The boxes share one source text, and so do the sliders, which needs one translation
        // entry for each group.
        for (QSpinBox* box : {m_spinBoxAxialSlice, m_spinBoxSagitalSlice, m_spinBoxCoronalSlice})
            box->setToolTip(tr("<html><head/><body><p>Edit an integer value.</p></body></html>"));
        for (QSlider* s : {m_sliderAxialSlice, m_sliderSagitalSlice, m_sliderCoronalSlice})
            s->setToolTip(tr("<html><head/><body><p>or move the slider.</p></body></html>"));
        m_pushButtonResetSlices->setText(tr("Reset Slices"));
        m_pushButtonResetSlices->setToolTip(tr("<html><head/><body><p>Reset to the axial, sagittal and coronal slices "
                                               "in half the volume.</p></body></html>"));
        m_checkBoxSynchronizeWithClipping->setText(tr("in 3D view"));
        m_checkBoxSynchronizeWithClipping->setToolTip(
            tr("<html><head/><body><p>Synchronize 2D and 3D clipping views.</p></body></html>"));
    }

private:
    // Returns a copy of the default font with only the point size changed; it is static because it
    // uses no field.
    static QFont pointFont(int size)
    {
        QFont font;
        font.setPointSize(size);
        return font;
    }
    // The helper returns the widget and the caller stores it in a field, while the group box owns
    // it. If the group were still null, the widget would become a separate top-level window.
    QLabel* label(const char* name)
    {
        auto* l = new QLabel(m_groupBoxSliceLocation);
        l->setObjectName(QString::fromLatin1(name));
        // Fixes the format instead of letting QLabel detect it, matching the HTML texts set in
        // retranslateUi.
        l->setTextFormat(Qt::RichText);
        return l;
    }
    // Leaves the range at Qt's default of 0 to 99, so larger slice numbers need a new range before
    // they can be shown.
    QSpinBox* spinBox(const char* name)
    {
        auto* box = new QSpinBox(m_groupBoxSliceLocation);
        box->setObjectName(QString::fromLatin1(name));
        box->setEnabled(false);
        // A typed number moves the slice once, when it is complete.
        box->setKeyboardTracking(false);
        return box;
    }
    // Like the boxes, a slider starts disabled and is owned by the group.
    QSlider* slider(const char* name)
    {
        auto* s = new QSlider(Qt::Horizontal, m_groupBoxSliceLocation);
        s->setObjectName(QString::fromLatin1(name));
        s->setMinimumWidth(100);
        // A starting range only: a slice of 150 would be clamped to 100 until the view's real
        // interval is set.
        s->setRange(0, 100);
        s->setEnabled(false);
        return s;
    }
};
