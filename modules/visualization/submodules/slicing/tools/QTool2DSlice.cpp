/*
 * Shows and edits the three slice positions, the 2D slicing switch and the synchronisation check
 * box. A spin box edit moves its slider, and the slider's slot passes the value to the controller
 * and back to the box. The update methods copy the controller's state into the widgets with
 * signals blocked, so that a refresh is not taken for user input. Ranges should be set before
 * slices, because Qt clamps values to the current range.
 */
#include "modules/visualization/submodules/slicing/tools/QTool2DSlice.h"

#include "modules/visualization/submodules/slicing/tools/Ui_QTool2DSlice.h"

#include <QSignalBlocker>

QTool2DSlice::QTool2DSlice(QWidget* parent) : QWidget(parent), m_Ui(std::make_unique<Ui_QTool2DSlice>())
{
    m_Ui->setupUi(this);
    // A spin box edit reaches the model through its slider.
    connect(m_Ui->m_spinBoxAxialSlice, QOverload<int>::of(&QSpinBox::valueChanged), m_Ui->m_sliderAxialSlice,
            &QSlider::setValue);
    connect(m_Ui->m_spinBoxSagitalSlice, QOverload<int>::of(&QSpinBox::valueChanged), m_Ui->m_sliderSagitalSlice,
            &QSlider::setValue);
    connect(m_Ui->m_spinBoxCoronalSlice, QOverload<int>::of(&QSpinBox::valueChanged), m_Ui->m_sliderCoronalSlice,
            &QSlider::setValue);
    // Slots are matched to child widgets by object name, so setupUi must have created them first.
    // The names must agree exactly, including the spelling "Sagital"; a slot whose name matches no
    // child stays unconnected.
    QMetaObject::connectSlotsByName(this);
}

// Defined where the Ui class is complete, as unique_ptr needs that to delete it.
QTool2DSlice::~QTool2DSlice() = default;

void QTool2DSlice::setSlidersEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_Ui->m_sliderAxialSlice, m_Ui->m_sliderCoronalSlice,
                                                      m_Ui->m_sliderSagitalSlice, m_Ui->m_spinBoxAxialSlice,
                                                      m_Ui->m_spinBoxCoronalSlice, m_Ui->m_spinBoxSagitalSlice,
                                                      m_Ui->m_pushButtonResetSlices})
        w->setEnabled(enabled);
}

void QTool2DSlice::updateComponentsEnabled()
{
    Controller2DSliceToolTab* controller = getController();
    const bool enabled = controller != nullptr && controller->is2DSliceActivated();
    {
        // setChecked would otherwise emit toggled, and its slot would write the state just read
        // back to the controller.
        const QSignalBlocker blocker(m_Ui->m_groupBoxSliceLocation);
        m_Ui->m_groupBoxSliceLocation->setChecked(enabled);
    }
    setSlidersEnabled(enabled);
    // Has its own condition on the controller, which is why setSlidersEnabled leaves this check
    // box out.
    m_Ui->m_checkBoxSynchronizeWithClipping->setEnabled(controller != nullptr &&
                                                       controller->isSliceSyncronizationEnabled());
}

void QTool2DSlice::updateIntervals()
{
    Controller2DSliceToolTab* controller = getController();
    if (controller == nullptr)
        return;
    int axial[2], coronal[2], sagittal[2];
    controller->getSlicingIntervals(axial[0], axial[1], coronal[0], coronal[1], sagittal[0], sagittal[1]);
    const auto apply = [](QSlider* slider, QSpinBox* box, const int interval[2]) {
        const QSignalBlocker sliderBlocker(slider);
        const QSignalBlocker boxBlocker(box);
        // Qt moves the other bound when the two would cross, so the order is harmless: going from
        // 100..200 to 0..50, the first call gives 50..50 and the second 0..50. The value may be
        // clamped on the way, unseen by the model because of the blockers.
        slider->setMaximum(interval[1]);
        slider->setMinimum(interval[0]);
        box->setMaximum(interval[1]);
        box->setMinimum(interval[0]);
    };
    apply(m_Ui->m_sliderAxialSlice, m_Ui->m_spinBoxAxialSlice, axial);
    apply(m_Ui->m_sliderCoronalSlice, m_Ui->m_spinBoxCoronalSlice, coronal);
    apply(m_Ui->m_sliderSagitalSlice, m_Ui->m_spinBoxSagitalSlice, sagittal);
}

void QTool2DSlice::updateSlice()
{
    Controller2DSliceToolTab* controller = getController();
    if (controller == nullptr)
        return;
    int axial = 0, coronal = 0, sagittal = 0;
    bool synchronised = false;
    controller->getSlicingData(axial, coronal, sagittal, synchronised);
    const auto apply = [](QSlider* slider, QSpinBox* box, int value) {
        const QSignalBlocker sliderBlocker(slider);
        const QSignalBlocker boxBlocker(box);
        slider->setSliderPosition(value);
        // setSliderPosition changes the value only while the slider is tracking; setValue makes
        // sure of it in either case.
        slider->setValue(value);
        box->setValue(value);
    };
    apply(m_Ui->m_sliderAxialSlice, m_Ui->m_spinBoxAxialSlice, axial);
    apply(m_Ui->m_sliderCoronalSlice, m_Ui->m_spinBoxCoronalSlice, coronal);
    apply(m_Ui->m_sliderSagitalSlice, m_Ui->m_spinBoxSagitalSlice, sagittal);
    const QSignalBlocker blocker(m_Ui->m_checkBoxSynchronizeWithClipping);
    m_Ui->m_checkBoxSynchronizeWithClipping->setChecked(synchronised);
}

void QTool2DSlice::on_m_sliderAxialSlice_valueChanged(int value)
{
    if (Controller2DSliceToolTab* controller = getController())
    {
        controller->setAxialSlice(value);
        // Setting the box triggers its connection back to the slider, which already holds this
        // value and emits nothing, so the controller is called once per change.
        m_Ui->m_spinBoxAxialSlice->setValue(value);
    }
}

void QTool2DSlice::on_m_sliderCoronalSlice_valueChanged(int value)
{
    if (Controller2DSliceToolTab* controller = getController())
    {
        controller->setCoronalSlice(value);
        m_Ui->m_spinBoxCoronalSlice->setValue(value);
    }
}

void QTool2DSlice::on_m_sliderSagitalSlice_valueChanged(int value)
{
    if (Controller2DSliceToolTab* controller = getController())
    {
        controller->setSagittalSlice(value);
        m_Ui->m_spinBoxSagitalSlice->setValue(value);
    }
}

void QTool2DSlice::on_m_pushButtonResetSlices_clicked()
{
    if (Controller2DSliceToolTab* controller = getController())
        controller->resetSlices();
}

void QTool2DSlice::on_m_checkBoxSynchronizeWithClipping_clicked()
{
    // The slot hangs on clicked, which Qt emits for user action but not for setChecked, so
    // isChecked() here is the user's new choice.
    if (Controller2DSliceToolTab* controller = getController())
        controller->setSliceSyncronizationActivated(m_Ui->m_checkBoxSynchronizeWithClipping->isChecked());
}

void QTool2DSlice::on_m_groupBoxSliceLocation_toggled(bool on)
{
    Controller2DSliceToolTab* controller = getController();
    if (controller == nullptr)
        return;
    controller->set2DSliceActivated(on);
    // Enables or disables the controls at once, without relying on a refresh from the controller.
    setSlidersEnabled(on);
}
