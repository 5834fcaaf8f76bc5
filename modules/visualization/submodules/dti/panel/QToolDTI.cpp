/*
 * Builds the DTI panel in code and moves settings both ways between its widgets and the
 * controller. A user action runs a slot that Qt finds by object name and that passes the value on;
 * updateDTI goes the other way and copies the controller's state into the widgets with their
 * signals blocked. The member pointers are null until setUpForm has run, so the constructor calls
 * it first. updateDTIEnabled sets coarse enabled states for the scalar and glyph widgets, which
 * updateDTI refines by whether a tensor field exists, so the later of the two calls decides.
 */
#include "modules/visualization/submodules/dti/panel/QToolDTI.h"

#include "modules/visualization/submodules/volume_renderer/diffusion/QToolDiffusion.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace
{
// Returns the same pointer in its own type, so a widget can be created, named and stored in one
// expression. connectSlotsByName matches slots against these names, so a name and its slot must be
// changed together.
template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}
} // namespace

// The button group is exclusive by default, so checking one glyph shape unchecks the other. It has
// no Qt parent and is owned by the unique_ptr, while the buttons belong to the form.
QToolDTI::QToolDTI(QWidget* parent) : QWidget(parent), m_shapeGroup(std::make_unique<QButtonGroup>())
{
    setUpForm();
    m_shapeGroup->addButton(m_radioButtonSuperquadric);
    m_shapeGroup->addButton(m_radioButtonLines);
    m_pushButtonLoadTensors->setEnabled(false);
    m_pushButtonSaveTensors->setEnabled(false);
}

// Defined here because the header only forward-declares QButtonGroup, and unique_ptr needs the
// full type to delete it.
QToolDTI::~QToolDTI() = default;

// Creates the widgets under this panel, so Qt deletes them with it, and connects the slots last.
// Values set on the way, such as the checked Superquadric button, therefore reach no slot.
void QToolDTI::setUpForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("QToolDTI"));
    resize(600, 91);
    setWindowTitle(tr("Form"));
    auto* outer = named(new QHBoxLayout(this), "horizontalLayout_2");
    outer->setContentsMargins(0, 0, 0, 0);

    auto* groupDTI = named(new QGroupBox(tr("DTI"), this), "groupBoxDTI");
    groupDTI->setToolTip(tr("Compute tensor diffusion image from DWI data."));
    groupDTI->setMinimumSize(300, 0);
    outer->addWidget(groupDTI);
    auto* dtiRow = named(new QHBoxLayout(groupDTI), "horizontalLayout_4");
    dtiRow->setSpacing(5);
    dtiRow->setContentsMargins(2, 0, 2, 0);
    auto* grid = named(new QGridLayout(), "gridLayout");
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(1);
    dtiRow->addLayout(grid);
    auto* label = named(new QLabel(tr("Tensor Estimation Algorithm"), groupDTI), "label_2");
    label->setToolTip(tr("Estimation of diffusion tensor data from DWI data."));
    grid->addWidget(label, 0, 0);
    m_pushButtonLoadTensors = named(new QPushButton(tr("Load"), groupDTI), "m_pushButtonLoadTensors");
    m_pushButtonLoadTensors->setMaximumWidth(80);
    grid->addWidget(m_pushButtonLoadTensors, 0, 1);
    m_comboBoxEstimationAlgorithm = named(new QComboBox(groupDTI), "m_comboBoxEstimationAlgorithm");
    m_comboBoxEstimationAlgorithm->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_comboBoxEstimationAlgorithm->setMinimumWidth(150);
    grid->addWidget(m_comboBoxEstimationAlgorithm, 1, 0);
    m_pushButtonSaveTensors = named(new QPushButton(tr("Save"), groupDTI), "m_pushButtonSaveTensors");
    m_pushButtonSaveTensors->setMaximumWidth(80);
    grid->addWidget(m_pushButtonSaveTensors, 1, 1);
    auto* line = named(new QFrame(groupDTI), "line_3");
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    dtiRow->addWidget(line);
    auto* scalars = named(new QVBoxLayout(), "verticalLayout_3");
    scalars->setSpacing(2);
    scalars->setContentsMargins(scalars->contentsMargins().left(), 0, scalars->contentsMargins().right(),
                                scalars->contentsMargins().bottom());
    dtiRow->addLayout(scalars);
    m_radioButtonScalarIndices = named(new QRadioButton(tr("Scalar Indices"), groupDTI), "m_radioButtonScalarIndices");
    m_radioButtonScalarIndices->setToolTip(
        tr("Enable displaying map of the chosen metric derived from diffusion tensor data,"));
    m_radioButtonScalarIndices->setMinimumWidth(100);
    m_radioButtonScalarIndices->setIconSize(QSize(20, 20));
    // Automatic exclusion works only among buttons with the same parent. This button competes with
    // choices in another panel, so setQToolDiffusion puts it into that panel's button group
    // instead.
    m_radioButtonScalarIndices->setAutoExclusive(false);
    scalars->addWidget(m_radioButtonScalarIndices);
    m_comboBoxScalarIndices = named(new QComboBox(groupDTI), "m_comboBoxScalarIndices");
    m_comboBoxScalarIndices->setMinimumWidth(100);
    scalars->addWidget(m_comboBoxScalarIndices);

    m_groupBoxGlyphs = named(new QGroupBox(tr("Glyphs"), this), "m_groupBoxGlyphs");
    m_groupBoxGlyphs->setToolTip(tr("3D visualization of diffusion tensor data."));
    // A checkable box disables its children while unchecked, so the shape, transparency and FA
    // controls stay grey until glyphs are switched on.
    m_groupBoxGlyphs->setCheckable(true);
    m_groupBoxGlyphs->setChecked(false);
    outer->addWidget(m_groupBoxGlyphs);
    auto* glyphRow = named(new QHBoxLayout(m_groupBoxGlyphs), "horizontalLayout_5");
    glyphRow->setContentsMargins(5, 1, 5, 1);
    auto* shapes = named(new QVBoxLayout(), "verticalLayout");
    const QMargins margins = shapes->contentsMargins();
    shapes->setContentsMargins(margins.left(), margins.top(), 6, margins.bottom());
    glyphRow->addLayout(shapes);
    m_radioButtonSuperquadric = named(new QRadioButton(tr("Superquadric"), m_groupBoxGlyphs), "m_radioButtonSuperquadric");
    m_radioButtonSuperquadric->setChecked(true);
    shapes->addWidget(m_radioButtonSuperquadric);
    m_radioButtonLines = named(new QRadioButton(tr("Lines"), m_groupBoxGlyphs), "m_radioButtonLines");
    // Line glyphs are drawn from a list of diffusion peaks that an acquisition
    // may carry; no file the program reads provides one.
    m_radioButtonLines->setToolTip(tr("Line glyphs of diffusion peaks: nothing is drawn, since no series opened by "
                                      "this program carries peaks. Use \"Superquadric\" to see the tensors."));
    shapes->addWidget(m_radioButtonLines);
    auto* filters = named(new QVBoxLayout(), "verticalLayout_5");
    filters->setSpacing(7);
    const QMargins filterMargins = filters->contentsMargins();
    filters->setContentsMargins(4, 4, filterMargins.right(), filterMargins.bottom());
    glyphRow->addLayout(filters);
    m_checkBoxGlyphTransparency =
        named(new QCheckBox(tr("Transparency"), m_groupBoxGlyphs), "m_checkBoxGlyphTransparency");
    m_checkBoxGlyphTransparency->setToolTip(tr("Enable the adjustment of glyph transparency based on FA."));
    filters->addWidget(m_checkBoxGlyphTransparency);
    auto* faRow = named(new QHBoxLayout(), "horizontalLayout");
    faRow->setSpacing(2);
    filters->addLayout(faRow);
    faRow->addWidget(named(new QLabel(tr("Visible: FA >"), m_groupBoxGlyphs), "label"));
    m_doubleSpinBoxGlyphFilterFa = named(new QDoubleSpinBox(m_groupBoxGlyphs), "m_doubleSpinBoxGlyphFilterFa");
    m_doubleSpinBoxGlyphFilterFa->setMinimum(0.0);
    m_doubleSpinBoxGlyphFilterFa->setMaximum(1.0);
    m_doubleSpinBoxGlyphFilterFa->setSingleStep(0.01);
    m_doubleSpinBoxGlyphFilterFa->setDecimals(2);
    m_doubleSpinBoxGlyphFilterFa->setToolTip(tr("Glyph filtering by FA. Set the minimal FA."));
    faRow->addWidget(m_doubleSpinBoxGlyphFilterFa);

    // Needs the widgets to exist as descendants with their final names: toggled of
    // m_groupBoxGlyphs is bound to on_m_groupBoxGlyphs_toggled. A widget added below this line
    // would get no slot.
    QMetaObject::connectSlotsByName(this);
}

void QToolDTI::setQToolDiffusion(QToolDiffusion* panel)
{
    m_toolDiffusion = panel;
    if (panel != nullptr && panel->getButtonGroup() != nullptr)
        panel->getButtonGroup()->addButton(m_radioButtonScalarIndices);
}

void QToolDTI::updateDTIEnabled()
{
    const bool enabled = getController() != nullptr && getController()->isDTIEnabled();
    m_comboBoxEstimationAlgorithm->setEnabled(enabled);
    m_comboBoxScalarIndices->setEnabled(enabled);
    m_radioButtonScalarIndices->setEnabled(enabled);
    m_groupBoxGlyphs->setEnabled(enabled);
}

// The three helpers use the controller without a null check, so this test, or the one in the
// estimator slot, has to come first.
void QToolDTI::updateDTI()
{
    if (getController() == nullptr)
        return;
    updateInterfaceTensorInfo();
    updateInterfaceScalarIndicesInfo();
    updateInterfaceSuperquadricInfo();
}

void QToolDTI::updateInterfaceTensorInfo()
{
    ControllerDTIToolTab* controller = getController();
    // clear() and the first addItem() both change the current index. Unblocked, the step from -1
    // to 0 would call computeTensor(0) and start an estimation during a mere refresh.
    const QSignalBlocker blocker(m_comboBoxEstimationAlgorithm);
    m_comboBoxEstimationAlgorithm->clear();
    for (const std::string& name : controller->getTensorEstimationAlgorithmNames())
        m_comboBoxEstimationAlgorithm->addItem(QString::fromStdString(name));
    m_comboBoxEstimationAlgorithm->setCurrentIndex(controller->getCurrentTensorEstimationAlgortithm());
}

// The radio button follows the existence of a tensor field, while the combo box ends enabled only
// when the scalar map is being displayed. on_m_radioButtonScalarIndices_toggled keeps the same
// rule for the combo box after a click.
void QToolDTI::updateInterfaceScalarIndicesInfo()
{
    ControllerDTIToolTab* controller = getController();
    const bool computed = controller->isDTIComputed();
    m_comboBoxScalarIndices->setEnabled(computed);
    m_radioButtonScalarIndices->setEnabled(computed);
    if (controller->isScalarIndexVolumeRenderingActivated())
    {
        const QSignalBlocker blocker(m_radioButtonScalarIndices);
        m_radioButtonScalarIndices->setChecked(true);
        m_comboBoxScalarIndices->setEnabled(true);
    }
    else
    {
        m_comboBoxScalarIndices->setEnabled(false);
    }
    // Refilling would otherwise request scalar map 0 before the controller's own mode is selected
    // again.
    const QSignalBlocker blocker(m_comboBoxScalarIndices);
    m_comboBoxScalarIndices->clear();
    for (const std::string& name : controller->getScalarIndicesNames())
        m_comboBoxScalarIndices->addItem(QString::fromStdString(name));
    m_comboBoxScalarIndices->setCurrentIndex(controller->getCurrentScalarIndexMode());
}

void QToolDTI::updateInterfaceSuperquadricInfo()
{
    ControllerDTIToolTab* controller = getController();
    if (!controller->isDTIComputed())
    {
        m_groupBoxGlyphs->setEnabled(false);
        return;
    }
    m_groupBoxGlyphs->setEnabled(true);
    bool glyphs = false, superquadric = false, lines = false, blending = false;
    float fa = 0.0f;
    controller->getGlyphData(glyphs, superquadric, lines, blending, fa);
    {
        const QSignalBlocker blocker(m_groupBoxGlyphs);
        m_groupBoxGlyphs->setChecked(glyphs);
    }
    {
        // Both shapes are blocked for both sets: checking one makes their
        // group uncheck the other, which would otherwise reach the controller.
        const QSignalBlocker superquadricBlocker(m_radioButtonSuperquadric);
        const QSignalBlocker linesBlocker(m_radioButtonLines);
        // An exclusive group ignores the unchecking of its checked button. Going from Superquadric
        // to Lines, setChecked(false) does nothing here; the next line then checks Lines and makes
        // the group clear Superquadric.
        m_radioButtonSuperquadric->setChecked(superquadric);
        m_radioButtonLines->setChecked(lines);
    }
    {
        const QSignalBlocker blocker(m_checkBoxGlyphTransparency);
        m_checkBoxGlyphTransparency->setChecked(blending);
    }
    const QSignalBlocker blocker(m_doubleSpinBoxGlyphFilterFa);
    // The box rounds to two decimals, so 0.123 is shown as 0.12. With the signal blocked, the
    // rounded value is not sent to the controller.
    m_doubleSpinBoxGlyphFilterFa->setValue(fa);
}

// Passes the list position as the algorithm number, which holds because updateInterfaceTensorInfo
// adds the names in the controller's order. An index of -1 means no selection and is dropped,
// since the cast to uint16_t would turn it into 65535.
void QToolDTI::on_m_comboBoxEstimationAlgorithm_currentIndexChanged(int index)
{
    ControllerDTIToolTab* controller = getController();
    if (controller == nullptr || index < 0)
        return;
    controller->computeTensor(static_cast<uint16_t>(index));
    if (controller->isDTIComputed())
    {
        updateInterfaceScalarIndicesInfo();
        updateInterfaceSuperquadricInfo();
    }
    // A refused or cancelled estimation leaves the previous field: the list
    // shows the estimator of the field that is there.
    const QSignalBlocker blocker(m_comboBoxEstimationAlgorithm);
    // If the field came from entry 1 and entry 2 was refused, the list goes back to 1. The blocker
    // keeps this from starting a second estimation.
    m_comboBoxEstimationAlgorithm->setCurrentIndex(controller->getCurrentTensorEstimationAlgortithm());
}

// If the shared button group is exclusive, choosing another display there calls this with false,
// which switches the scalar map off.
void QToolDTI::on_m_radioButtonScalarIndices_toggled(bool on)
{
    if (getController() == nullptr)
        return;
    getController()->setScalarIndexVolumeRenderingActivated(on);
    m_comboBoxScalarIndices->setEnabled(on);
}

void QToolDTI::on_m_comboBoxScalarIndices_currentIndexChanged(int index)
{
    if (getController() != nullptr && index >= 0)
        getController()->computeScalarIndex(static_cast<uint16_t>(index));
}

void QToolDTI::on_m_groupBoxGlyphs_toggled(bool on)
{
    if (getController() != nullptr)
        getController()->setGlyphsRenderingActivated(on);
}

// A click on Lines runs both shape slots, this one with false and the other with true, so the
// controller is told of each change separately.
void QToolDTI::on_m_radioButtonSuperquadric_toggled(bool on)
{
    if (getController() != nullptr)
        getController()->setSuperquadricRenderingActivated(on);
}

void QToolDTI::on_m_radioButtonLines_toggled(bool on)
{
    if (getController() != nullptr)
        getController()->setLineRenderingActivated(on);
}

void QToolDTI::on_m_checkBoxGlyphTransparency_toggled(bool on)
{
    if (getController() != nullptr)
        getController()->setGlyphBledingActivated(on);
}

// Keyboard tracking is left at its default, so typing sends intermediate values too, not just the
// final one.
void QToolDTI::on_m_doubleSpinBoxGlyphFilterFa_valueChanged(double value)
{
    if (getController() != nullptr)
        getController()->setGlyphFilterFA(static_cast<float>(value));
}
