/*
 * Shows and edits the six clipping positions and the 3D mode. User input runs from a spin box to
 * its slider, and from the slider to the controller. The update methods run the other way, from
 * controller to widgets, with signals blocked so that showing a value does not write it back.
 * Without a controller they leave the panel disabled or unchanged. Ranges should be refreshed
 * before positions, since Qt clamps a value to the range in force.
 */
#include "modules/visualization/submodules/slicing/tools/QTool2D3DSlicing.h"

#include "modules/visualization/submodules/slicing/tools/Ui_QTool2D3DSlicing.h"

#include <QSignalBlocker>

#include <iostream>

QTool2D3DSlicing::QTool2D3DSlicing(QWidget* parent) : QWidget(parent), m_Ui(std::make_unique<Ui_QTool2D3DSlicing>())
{
    m_Ui->setupUi(this);
    QMetaObject::connectSlotsByName(this);
    // The first item selects index 0 while no controller is bound.
    m_Ui->m_comboBox3DMode->addItem(tr("Deactivated"));
    m_Ui->m_comboBox3DMode->addItem(tr("3D Slicing"));
    m_Ui->m_comboBox3DMode->addItem(tr("2D Stacking"));
    m_Ui->m_comboBox3DMode->addItem(tr("3D Clipping"));
    updateComponentsEnabled();
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// complete type to delete it.
QTool2D3DSlicing::~QTool2D3DSlicing() = default;

void QTool2D3DSlicing::updateComponentsEnabled()
{
    Ui_QTool2D3DSlicing& ui = *m_Ui;
    // The order matters: the mode box and the two reset buttons take indices 0 to 2, and the loop
    // for full clipping below starts at index 3. A new widget that is not a position control must
    // go before the sliders, and that start index must move with it.
    QWidget* const all[] = {ui.m_comboBox3DMode,        ui.m_pushButtonResetEdge,    ui.m_pushButtonResetMiddle,
                            ui.m_sliderClipZFront,      ui.m_spinBoxZFrontClipping,  ui.m_sliderClipZBack,
                            ui.m_spinBoxZBackClipping,  ui.m_sliderClipYBottom,      ui.m_spinBoxYBottomClipping,
                            ui.m_sliderClipYTop,        ui.m_spinBoxYTopClipping,    ui.m_sliderClipXLeft,
                            ui.m_spinBoxXLeftClipping,  ui.m_sliderClipXRight,       ui.m_spinBoxXRightClipping};
    // Everything is switched off first, so the branches below only have to enable what applies,
    // and an early return leaves the rest disabled.
    for (QWidget* w : all)
        w->setEnabled(false);
    Controller2D3DSlicingTool* controller = getController();
    if (controller == nullptr)
        return;
    ui.m_comboBox3DMode->setEnabled(true);
    const bool clipping = controller->is3DClippingActivated();
    const bool planes = controller->is3DSliceActivated();
    const bool slice2D = controller->is2DSliceActivated();
    // Several features can be on at once, so the first match wins: planes, then 2D slicing, then
    // clipping. With 2D slicing and clipping both on, the mode is 2; it is 3 only when clipping is
    // on alone.
    const int mode = planes ? 1 : (slice2D ? 2 : (clipping ? 3 : 0));
    {
        // Without the blocker, setCurrentIndex would run the mode slot, which would switch
        // features on the controller while the panel is merely showing them.
        const QSignalBlocker blocker(ui.m_comboBox3DMode);
        ui.m_comboBox3DMode->setCurrentIndex(mode);
    }
    if (mode == 0)
        return;
    ui.m_pushButtonResetEdge->setEnabled(true);
    ui.m_pushButtonResetMiddle->setEnabled(true);
    // Tests the clipping flag and not the mode, so all six positions are also enabled when
    // clipping is on together with planes or 2D slicing.
    if (clipping)
    {
        for (std::size_t i = 3; i < sizeof(all) / sizeof(all[0]); ++i)
            all[i]->setEnabled(true);
        return;
    }
    // The pairs that follow the slices.
    ui.m_sliderClipYTop->setEnabled(true);
    ui.m_spinBoxYTopClipping->setEnabled(true);
    ui.m_sliderClipZBack->setEnabled(true);
    ui.m_spinBoxZBackClipping->setEnabled(true);
    // The side that follows the sagittal slice depends on the display order, so only one of left
    // and right is enabled.
    if (controller->isRadiological())
    {
        ui.m_sliderClipXLeft->setEnabled(true);
        ui.m_spinBoxXLeftClipping->setEnabled(true);
    }
    else
    {
        ui.m_sliderClipXRight->setEnabled(true);
        ui.m_spinBoxXRightClipping->setEnabled(true);
    }
}

void QTool2D3DSlicing::updateIntervals()
{
    Controller2D3DSlicingTool* controller = getController();
    if (controller == nullptr)
        return;
    int lr[2], bt[2], bf[2];
    controller->getClippingIntervals(lr[0], lr[1], bt[0], bt[1], bf[0], bf[1]);
    const auto apply = [](QSlider* slider, QSpinBox* box, int max) {
        // setRange may clamp the current value and emit valueChanged, which would write the
        // clamped position to the controller. The blockers prevent this, so updateClipping has to
        // show the real positions afterwards.
        const QSignalBlocker sliderBlocker(slider);
        const QSignalBlocker boxBlocker(box);
        slider->setRange(1, max);
        // Integer division: a maximum of 256 gives a page step of 25.
        slider->setPageStep(max / 10);
        box->setRange(1, max);
    };
    Ui_QTool2D3DSlicing& ui = *m_Ui;
    apply(ui.m_sliderClipXLeft, ui.m_spinBoxXLeftClipping, lr[1]);
    apply(ui.m_sliderClipXRight, ui.m_spinBoxXRightClipping, lr[1]);
    apply(ui.m_sliderClipYBottom, ui.m_spinBoxYBottomClipping, bt[1]);
    apply(ui.m_sliderClipYTop, ui.m_spinBoxYTopClipping, bt[1]);
    apply(ui.m_sliderClipZBack, ui.m_spinBoxZBackClipping, bf[1]);
    apply(ui.m_sliderClipZFront, ui.m_spinBoxZFrontClipping, bf[1]);
}

void QTool2D3DSlicing::updateClipping()
{
    Controller2D3DSlicingTool* controller = getController();
    if (controller == nullptr)
        return;
    int left = 0, right = 0, bottom = 0, top = 0, back = 0, front = 0;
    controller->getClippingData(left, right, bottom, top, back, front);
    const auto apply = [](QSlider* slider, QSpinBox* box, int value) {
        // With both widgets blocked, neither passes its value to the other, so slider and box must
        // each be set.
        const QSignalBlocker sliderBlocker(slider);
        const QSignalBlocker boxBlocker(box);
        slider->setValue(value);
        box->setValue(value);
    };
    Ui_QTool2D3DSlicing& ui = *m_Ui;
    apply(ui.m_sliderClipXLeft, ui.m_spinBoxXLeftClipping, left);
    apply(ui.m_sliderClipXRight, ui.m_spinBoxXRightClipping, right);
    apply(ui.m_sliderClipYBottom, ui.m_spinBoxYBottomClipping, bottom);
    apply(ui.m_sliderClipYTop, ui.m_spinBoxYTopClipping, top);
    apply(ui.m_sliderClipZBack, ui.m_spinBoxZBackClipping, back);
    apply(ui.m_sliderClipZFront, ui.m_spinBoxZFrontClipping, front);
}

// Each slider moves its position (and the paired slice) and shows the value
// in its spin box; a spin box moves its slider.

void QTool2D3DSlicing::on_m_sliderClipXRight_valueChanged(int value)
{
    if (Controller2D3DSlicingTool* controller = getController())
        controller->setRightClipping(value);
    // This ends after one round: moving the slider to 40 sets the box to 40, the box's slot sets
    // the slider to 40 again, and Qt emits nothing for an unchanged value. It stands outside the
    // controller check, so the box follows the slider even when no controller is bound.
    m_Ui->m_spinBoxXRightClipping->setValue(value);
}

void QTool2D3DSlicing::on_m_sliderClipXLeft_valueChanged(int value)
{
    if (Controller2D3DSlicingTool* controller = getController())
        controller->setLeftClipping(value);
    m_Ui->m_spinBoxXLeftClipping->setValue(value);
}

void QTool2D3DSlicing::on_m_sliderClipYBottom_valueChanged(int value)
{
    if (Controller2D3DSlicingTool* controller = getController())
        controller->setBottomClipping(value);
    m_Ui->m_spinBoxYBottomClipping->setValue(value);
}

void QTool2D3DSlicing::on_m_sliderClipYTop_valueChanged(int value)
{
    if (Controller2D3DSlicingTool* controller = getController())
        controller->setTopClipping(value);
    m_Ui->m_spinBoxYTopClipping->setValue(value);
}

void QTool2D3DSlicing::on_m_sliderClipZBack_valueChanged(int value)
{
    if (Controller2D3DSlicingTool* controller = getController())
        controller->setBackClipping(value);
    m_Ui->m_spinBoxZBackClipping->setValue(value);
}

void QTool2D3DSlicing::on_m_sliderClipZFront_valueChanged(int value)
{
    if (Controller2D3DSlicingTool* controller = getController())
        controller->setFrontClipping(value);
    m_Ui->m_spinBoxZFrontClipping->setValue(value);
}

void QTool2D3DSlicing::on_m_spinBoxXLeftClipping_valueChanged(int value)
{
    // The controller is not called here: the slider's own slot does that, so an edit in the box
    // reaches it once.
    m_Ui->m_sliderClipXLeft->setValue(value);
}

void QTool2D3DSlicing::on_m_spinBoxXRightClipping_valueChanged(int value)
{
    m_Ui->m_sliderClipXRight->setValue(value);
}

void QTool2D3DSlicing::on_m_spinBoxYBottomClipping_valueChanged(int value)
{
    m_Ui->m_sliderClipYBottom->setValue(value);
}

void QTool2D3DSlicing::on_m_spinBoxYTopClipping_valueChanged(int value)
{
    m_Ui->m_sliderClipYTop->setValue(value);
}

void QTool2D3DSlicing::on_m_spinBoxZBackClipping_valueChanged(int value)
{
    m_Ui->m_sliderClipZBack->setValue(value);
}

void QTool2D3DSlicing::on_m_spinBoxZFrontClipping_valueChanged(int value)
{
    m_Ui->m_sliderClipZFront->setValue(value);
}

void QTool2D3DSlicing::on_m_pushButtonResetEdge_clicked()
{
    if (Controller2D3DSlicingTool* controller = getController())
        controller->resetToEdge();
}

void QTool2D3DSlicing::on_m_pushButtonResetMiddle_clicked()
{
    if (Controller2D3DSlicingTool* controller = getController())
        controller->resetToMiddle();
}

void QTool2D3DSlicing::on_m_comboBox3DMode_currentIndexChanged(int index)
{
    std::cout << "combo " << index << std::endl;
    Controller2D3DSlicingTool* controller = getController();
    // Filling the box in the constructor already leads here, before a controller is bound.
    if (controller == nullptr)
        return;
    switch (index)
    {
    case 0:
        // All three features must go off, because any one left on would make
        // updateComponentsEnabled show another mode.
        controller->set3DClippingActivated(false);
        controller->set3DSliceActivated(false);
        controller->set2DSliceActivated(false);
        break;
    case 1:
        // The 2D-slice state is left as it is; the panel still shows this mode, since planes take
        // precedence there.
        controller->set3DClippingActivated(false);
        controller->set3DSliceActivated(true);
        break;
    case 2:
        controller->set3DClippingActivated(false);
        controller->set3DSliceActivated(false);
        break;
    case 3:
        controller->set3DClippingActivated(true);
        controller->set3DSliceActivated(false);
        break;
    default:
        // Reached by an index outside the four items, such as the -1 Qt reports for no selection;
        // no feature is switched.
        std::cerr << "QTool2D3DSlicing::on_m_comboBox3DMode_currentIndexChanged --> index not handle." << std::endl;
        break;
    }
}
