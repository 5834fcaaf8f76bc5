/*
 * Builds the widgets of the clipping panel and gives them their texts. setupUi creates the group
 * first, then the top line with the combo box and reset buttons, then six label, box and slider
 * triples through row, and finally calls retranslateUi. The fields are plain pointers into the
 * widget tree, which Qt's parent ownership deletes together with the form. The form neither links
 * a box with its slider nor fills the combo box, so both are left to the code that uses it.
 */
#pragma once

#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

/// The "Anatomy Slicing" panel's form: the mode combo, the two reset
/// buttons and a spin box and slider per clipping position.
class Ui_QTool2D3DSlicing
{
public:
    // The fields stay null until setupUi has run, and they must not be deleted through this class.
    QHBoxLayout* horizontalLayout = nullptr;
    QGroupBox* m_groupBoxClipping3D = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QWidget* widget = nullptr;
    QHBoxLayout* horizontalLayout_5 = nullptr;
    // Has no entries after setupUi; the mode names appear here only in its tooltip.
    QComboBox* m_comboBox3DMode = nullptr;
    QPushButton* m_pushButtonResetEdge = nullptr;
    QPushButton* m_pushButtonResetMiddle = nullptr;
    QGridLayout* gridLayout = nullptr;
    // Vertical separator between the left and right triples of the grid.
    QFrame* line = nullptr;
    // Top left triple, shown as "S:"; its slider starts at 100.
    QLabel* m_labelFrontZClipping = nullptr;
    QSpinBox* m_spinBoxZFrontClipping = nullptr;
    QSlider* m_sliderClipZFront = nullptr;
    // Top right triple, shown as "I:"; its slider starts at -100, the opposite end from "S:".
    QLabel* m_labelBackzClipping = nullptr;
    QSpinBox* m_spinBoxZBackClipping = nullptr;
    QSlider* m_sliderClipZBack = nullptr;
    // Middle left triple, shown as "A:", starting at -100.
    QLabel* m_labelBottomYClipping = nullptr;
    QSpinBox* m_spinBoxYBottomClipping = nullptr;
    QSlider* m_sliderClipYBottom = nullptr;
    // Middle right triple, shown as "P:", starting at 100.
    QLabel* m_labelTopYClipping = nullptr;
    QSpinBox* m_spinBoxYTopClipping = nullptr;
    QSlider* m_sliderClipYTop = nullptr;
    // The label named RightX shares its row with the box and slider named XLeft. The user sees
    // "R:" there, so go by the grid position, not by the names.
    QLabel* m_labelRightXClipping = nullptr;
    QSpinBox* m_spinBoxXLeftClipping = nullptr;
    QSlider* m_sliderClipXLeft = nullptr;
    // Likewise the label named LeftX, shown as "L:", belongs to the XRight box and slider.
    QLabel* m_labelLeftXClipping = nullptr;
    QSpinBox* m_spinBoxXRightClipping = nullptr;
    QSlider* m_sliderClipXRight = nullptr;

    // Call this once on a non-null form that has no layout yet, since a QWidget accepts only one.
    // The order matters: row needs both the group box and the grid to exist.
    void setupUi(QWidget* form)
    {
        // A name the caller has already given the form is kept.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("QTool2D3DSlicing"));
        form->resize(416, 145);
        form->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        horizontalLayout = new QHBoxLayout(form);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setContentsMargins(2, 0, 2, 0);
        m_groupBoxClipping3D = new QGroupBox(form);
        m_groupBoxClipping3D->setObjectName(QStringLiteral("m_groupBoxClipping3D"));
        m_groupBoxClipping3D->setCheckable(false);
        // Widgets inside the group inherit this 8 point font unless they or their rich text set
        // another size.
        QFont font;
        font.setPointSize(8);
        m_groupBoxClipping3D->setFont(font);
        horizontalLayout->addWidget(m_groupBoxClipping3D);
        // Passing the group to the constructor installs the layout on it, so widgets added later
        // are arranged inside the group.
        verticalLayout = new QVBoxLayout(m_groupBoxClipping3D);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(2);
        verticalLayout->setContentsMargins(5, 0, 5, 2);

        widget = new QWidget(m_groupBoxClipping3D);
        widget->setObjectName(QStringLiteral("widget"));
        horizontalLayout_5 = new QHBoxLayout(widget);
        horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
        horizontalLayout_5->setContentsMargins(1, 1, 1, 1);
        m_comboBox3DMode = new QComboBox(widget);
        m_comboBox3DMode->setObjectName(QStringLiteral("m_comboBox3DMode"));
        m_comboBox3DMode->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        horizontalLayout_5->addWidget(m_comboBox3DMode);
        m_pushButtonResetEdge = new QPushButton(widget);
        m_pushButtonResetEdge->setObjectName(QStringLiteral("m_pushButtonResetEdge"));
        horizontalLayout_5->addWidget(m_pushButtonResetEdge);
        m_pushButtonResetMiddle = new QPushButton(widget);
        m_pushButtonResetMiddle->setObjectName(QStringLiteral("m_pushButtonResetMiddle"));
        horizontalLayout_5->addWidget(m_pushButtonResetMiddle);
        verticalLayout->addWidget(widget);

        // Created without a parent, because the group already has its layout; verticalLayout
        // adopts the grid further down.
        gridLayout = new QGridLayout();
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setSpacing(4);
        gridLayout->setContentsMargins(0, 0, 0, 0);
        line = new QFrame(m_groupBoxClipping3D);
        line->setObjectName(QStringLiteral("line"));
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        // Row 0, column 3, spanning three rows and one column: the line fills the gap between the
        // triples starting at columns 0 and 4.
        gridLayout->addWidget(line, 0, 3, 3, 1);

        // Six calls fill a grid of three rows with two triples each. A start column of 0 takes
        // columns 0 to 2 and a start column of 4 takes columns 4 to 6, leaving column 3 to the
        // line. The last argument is the slider's start value.
        row(0, 0, m_labelFrontZClipping, "m_labelFrontZClipping", m_spinBoxZFrontClipping, "m_spinBoxZFrontClipping",
            m_sliderClipZFront, "m_sliderClipZFront", 100);
        row(0, 4, m_labelBackzClipping, "m_labelBackzClipping", m_spinBoxZBackClipping, "m_spinBoxZBackClipping",
            m_sliderClipZBack, "m_sliderClipZBack", -100);
        row(1, 0, m_labelBottomYClipping, "m_labelBottomYClipping", m_spinBoxYBottomClipping,
            "m_spinBoxYBottomClipping", m_sliderClipYBottom, "m_sliderClipYBottom", -100);
        row(1, 4, m_labelTopYClipping, "m_labelTopYClipping", m_spinBoxYTopClipping, "m_spinBoxYTopClipping",
            m_sliderClipYTop, "m_sliderClipYTop", 100);
        row(2, 0, m_labelRightXClipping, "m_labelRightXClipping", m_spinBoxXLeftClipping, "m_spinBoxXLeftClipping",
            m_sliderClipXLeft, "m_sliderClipXLeft", -100);
        row(2, 4, m_labelLeftXClipping, "m_labelLeftXClipping", m_spinBoxXRightClipping, "m_spinBoxXRightClipping",
            m_sliderClipXRight, "m_sliderClipXRight", 100);
        // These steps equal Qt's slider defaults of 1 and 10, so the six sliders move alike.
        m_sliderClipXRight->setSingleStep(1);
        m_sliderClipXRight->setPageStep(10);
        m_sliderClipXLeft->setPageStep(10);
        // QSpinBox starts with the range 0 to 99, so negative positions need a wider one. The
        // other five boxes keep that default when setupUi returns.
        m_spinBoxXLeftClipping->setRange(-100, 100);
        m_spinBoxXLeftClipping->setValue(0);
        m_spinBoxXLeftClipping->setWrapping(false);
        // From here on the grid belongs to verticalLayout and is placed below the top line.
        verticalLayout->addLayout(gridLayout);
        // Has to come last, as it dereferences the widgets created above.
        retranslateUi(form);
    }

    // Sets texts and tooltips only, so it can run again after a language change without touching
    // values or enabled states. It requires a finished setupUi.
    void retranslateUi(QWidget* form)
    {
        // The first argument is the translation context: a translation is found only if it is
        // filed under exactly this name and source text.
        const auto tr = [](const char* text) { return QCoreApplication::translate("QTool2D3DSlicing", text); };
        form->setWindowTitle(tr("Form"));
        form->setToolTip(tr("<html><head/><body><p>Anatomical Plane Slicing/Clipping.</p></body></html>\n"));
        m_groupBoxClipping3D->setTitle(tr("Anatomy Slicing"));
        m_groupBoxClipping3D->setToolTip(
            tr("<html><head/><body><p>Slicing/Clipping with anatomical planes.</p></body></html>"));
        m_comboBox3DMode->setToolTip(tr("Modes: \nDeactivated; \n3D (volume) Slicing; \n2D (Slices) Stacking; \n"
                                        "3D (volume) Clipping; "));
        m_pushButtonResetEdge->setText(tr("Reset to edge"));
        m_pushButtonResetEdge->setToolTip(tr("<head/><body><p>with anatomical planes on the volume border.</p></body></html>"));
        m_pushButtonResetMiddle->setText(tr("Reset to middle"));
        m_pushButtonResetMiddle->setToolTip(
            tr("<head/><body><p>with anatomical planes in the middle of the volume.</p></body></html>"));
        // QLabel recognises the markup by itself, and the 10pt span overrides the 8 point font
        // inherited from the group.
        m_labelFrontZClipping->setText(
            tr("<html><head/><body><p><span style=\" font-size:10pt;\">S:</span></p></body></html>"));
        m_labelFrontZClipping->setToolTip(tr(
            "<html><head/><body><p>From superior to inferior axial/horizontal slice, if 3D activated.</p></body></html>"));
        m_labelBackzClipping->setText(
            tr("<html><head/><body><p><span style=\" font-size:10pt;\">I:</span></p></body></html>"));
        m_labelBackzClipping->setToolTip(
            tr("<html><head/><body><p>From inferior to superior axial/horizontal slice.</p></body></html>"));
        m_labelBottomYClipping->setText(
            tr("<html><head/><body><p><span style=\" font-size:10pt;\">A:</span></p></body></html>"));
        m_labelBottomYClipping->setToolTip(tr(
            "<html><head/><body><p>From anterior to posterior coronal/frontal slice, if 3D activated.</p></body></html>"));
        m_labelTopYClipping->setText(
            tr("<html><head/><body><p><span style=\" font-size:10pt;\">P:</span></p></body></html>"));
        m_labelTopYClipping->setToolTip(
            tr("<html><head/><body><p>From posterior to anterior coronal/frontal slice.</p></body></html>"));
        m_labelRightXClipping->setText(tr("<html><head/><body><p>R:</p></body></html>"));
        m_labelRightXClipping->setToolTip(tr("<html><head/><body><p>From right to left sagittal/longitudinal slice, "
                                             "if 3D activated.</p></body></html>"));
        m_labelLeftXClipping->setText(
            tr("<html><head/><body><p><span style=\" font-size:10pt;\">L:</span></p></body></html>"));
        m_labelLeftXClipping->setToolTip(
            tr("<html><head/><body><p>From left to right sagittal/longitudinal slice.</p></body></html>"));
        // m_spinBoxYBottomClipping is left out of this list because its source text differs in
        // case and therefore needs its own translation entry.
        for (QSpinBox* box : {m_spinBoxZFrontClipping, m_spinBoxZBackClipping, m_spinBoxYTopClipping,
                              m_spinBoxXLeftClipping, m_spinBoxXRightClipping})
            box->setToolTip(tr("<html><head/><body><p>Edit slice number</p></body></html>"));
        m_spinBoxYBottomClipping->setToolTip(tr("<html><head/><body><p>edit slice number</p></body></html>"));
        for (QSlider* slider : {m_sliderClipZFront, m_sliderClipZBack, m_sliderClipYBottom, m_sliderClipYTop,
                                m_sliderClipXLeft, m_sliderClipXRight})
            slider->setToolTip(tr("<html><head/><body><p>or move the slider.</p></body></html>"));
    }

private:
    // Creates one triple in grid row r, starting at column c. The pointers are taken by reference
    // so that the class's fields receive the new widgets. Box and slider start disabled, and value
    // sets the slider alone, not the box.
    void row(int r, int c, QLabel*& label, const char* labelName, QSpinBox*& box, const char* boxName,
             QSlider*& slider, const char* sliderName, int value)
    {
        label = new QLabel(m_groupBoxClipping3D);
        // The names arrive as run-time pointers, so QStringLiteral, which needs a literal, cannot
        // be used here.
        label->setObjectName(QString::fromLatin1(labelName));
        box = new QSpinBox(m_groupBoxClipping3D);
        box->setObjectName(QString::fromLatin1(boxName));
        box->setEnabled(false);
        // A typed number takes effect when it is complete (Return or focus
        // out): the digits on the way would each move a position, and a
        // position passing its pair drags the pair along.
        box->setKeyboardTracking(false);
        slider = new QSlider(Qt::Horizontal, m_groupBoxClipping3D);
        // Slots connected by name depend on this string, so renaming a widget means renaming its
        // slots too.
        slider->setObjectName(QString::fromLatin1(sliderName));
        slider->setMinimumWidth(75);
        // The range must precede the value. With Qt's default range of 0 to 99, a start value of
        // -100 would be clamped to 0 and 100 to 99.
        slider->setRange(-100, 100);
        slider->setValue(value);
        slider->setEnabled(false);
        gridLayout->addWidget(label, r, c);
        gridLayout->addWidget(box, r, c + 1);
        // With c = 4 the label lands in column 4, the box in 5 and the slider in 6.
        gridLayout->addWidget(slider, r, c + 2);
    }
};
