/*
 * Builds the widget tree of the CR panel in code and keeps pointers to its parts, so that the
 * panel class can read and write them. setupUi() creates the outer group and the stack, then calls
 * one builder per page; the builders share small helpers for pages, buttons, fonts and tool tips.
 * Object names matter as much as the pointers, because the panel's slots are connected by name.
 * The order of the builders fixes the page indices. Ranges, values and enabled flags set here are
 * only starting values, many of which the panel replaces from its controller.
 */
#pragma once

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

/// The CR panel's form: the "Curvilinear Reformatting" group holding a stack
/// of six pages — 0 the path choice, 1 (never shown) drawing, 2 the dividing
/// plane, 3 the peeling, 4 the manual region, 5 the temporal points.
class Ui_QToolCR
{
public:
    // The pointers are null until setupUi() has run. The objects belong to Qt's parent-child tree,
    // so this class deletes nothing and its pointers must not be used after the form widget is
    // gone.
    QHBoxLayout* horizontalLayout = nullptr;
    QGroupBox* groupBox = nullptr;
    QVBoxLayout* groupLayout = nullptr;
    // Holds the pages; its currentChanged signal is what makes the panel refresh the page being
    // opened.
    QStackedWidget* m_stackedWidgetCR = nullptr;
    // Page 0.
    QPushButton* m_buttonManualCR = nullptr;
    // Leads straight to the plane page, whereas the temporal button leads there by way of the
    // point page.
    QPushButton* m_buttonSemiCR = nullptr;
    QPushButton* m_buttonTemporalCR = nullptr;
    QPushButton* m_buttonLoadCR = nullptr;
    // Page 1.
    QPushButton* m_newButtonCR = nullptr;
    QPushButton* m_cancelButtonCR = nullptr;
    QCheckBox* checkBox = nullptr;
    // Page 2.
    QGroupBox* groupBox_2 = nullptr;
    // The slider and the spin box below show the same slice; the panel copies each one's changes
    // to the other.
    QSlider* m_SliderCREOI = nullptr;
    QSpinBox* m_spinBoxROICR = nullptr;
    QPushButton* m_selectROICR = nullptr;
    QPushButton* m_resetROICR = nullptr;
    // Labelled "Crop" in the form; it is enabled only once a surface exists for the chosen plane.
    QPushButton* m_nextROICR = nullptr;
    // Page 3.
    QFrame* frame = nullptr;
    QLabel* label = nullptr;
    // Counts layers, while the spin box beside it shows the same depth as a distance. The
    // controller converts between the two.
    QSlider* m_sliderDepthCR = nullptr;
    QDoubleSpinBox* m_doubleSpinBoxDepthCR = nullptr;
    QPushButton* m_saveCR = nullptr;
    // Clears the whole reformatting and returns to page 0, not just the depth.
    QPushButton* m_resetDepthCR = nullptr;
    QCheckBox* m_checkboxDrawLineCR = nullptr;
    QCheckBox* m_checkSingleLayerCR = nullptr;
    // Page 4.
    QPushButton* m_paintPushButton = nullptr;
    QPushButton* m_manualCropPushButton = nullptr;
    QPushButton* m_manualResetPushButton = nullptr;
    QPushButton* m_manualCancelPushButton = nullptr;
    // Page 5.
    QGroupBox* groupBox_4 = nullptr;
    QLabel* label_right = nullptr;
    QPushButton* m_pushButtonRightPick = nullptr;
    // Shows a point and is never read back; the picked coordinates live in the controller.
    QLineEdit* m_lineEditRightPoint = nullptr;
    QLabel* label_left = nullptr;
    QPushButton* m_pushButtonLeftPick = nullptr;
    QLineEdit* m_lineEditLeftPoint = nullptr;
    QPushButton* m_pushButtonTempPointReset = nullptr;
    QPushButton* m_pushButtonPointPickNext = nullptr;

    // Must run once, before the panel connects its slots by name. Because nothing is connected
    // yet, the values and ranges set while building do not reach the panel's slots.
    void setupUi(QWidget* form)
    {
        // A name already given by the owner of the form is kept.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("QToolCR"));
        form->resize(261, 124);
        form->setWindowTitle(QStringLiteral("Form"));
        form->setToolTip(QStringLiteral("<html><head/><body><p>Curvilinear Slicing.</p></body></html>"));

        horizontalLayout = new QHBoxLayout(form);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(0);
        horizontalLayout->setContentsMargins(2, 0, 2, 0);

        groupBox = new QGroupBox(form);
        groupBox->setObjectName(QStringLiteral("groupBox"));
        groupBox->setTitle(QStringLiteral("Curvilinear Reformatting"));
        groupBox->setToolTip(
            QStringLiteral("<html><head/><body><p>Slicing parallel to the scalp (only for structural images).</p></body></html>"));
        // Children without a font size of their own inherit this one. Buttons created with size 0
        // therefore show 8 points, and those created with 9 override it.
        groupBox->setFont(pointSize(8));
        horizontalLayout->addWidget(groupBox);
        groupLayout = new QVBoxLayout(groupBox);
        groupLayout->setContentsMargins(2, 0, 2, 2);

        m_stackedWidgetCR = new QStackedWidget(groupBox);
        m_stackedWidgetCR->setObjectName(QStringLiteral("m_stackedWidgetCR"));
        groupLayout->addWidget(m_stackedWidgetCR);

        // Each builder appends one page, so the sequence of these calls gives indices 0 to 5. The
        // panel's Page constants rely on it: a page inserted or moved here needs the same change
        // there.
        setupPathPage();
        setupDrawingPage();
        setupPlanePage();
        setupPeelingPage();
        setupManualPage();
        setupTemporalPage();
        m_stackedWidgetCR->setCurrentIndex(0);
        // The tool tab is one row of panels high: keep every page compact.
        for (QLayout* layout : m_stackedWidgetCR->findChildren<QLayout*>())
        {
            layout->setContentsMargins(1, 1, 1, 1);
            layout->setSpacing(2);
        }
    }

private:
    // Only the size is set explicitly, so the family and other attributes can still come from the
    // parent widget.
    static QFont pointSize(int size)
    {
        QFont font;
        font.setPointSize(size);
        return font;
    }
    // The paragraph markup makes Qt treat the tip as rich text, which wraps long lines. The text
    // goes in unescaped, so a "<" or "&" in it would be read as markup.
    static QString tip(const char* text)
    {
        return QStringLiteral("<html><head/><body><p>%1</p></body></html>").arg(QString::fromUtf8(text));
    }
    // The page is created without a parent; addWidget() makes the stack its owner and gives it the
    // next free index.
    QWidget* newPage(const char* name)
    {
        auto* page = new QWidget();
        page->setObjectName(QString::fromUtf8(name));
        m_stackedWidgetCR->addWidget(page);
        return page;
    }
    // The name becomes the object name, which has to match the on_<name>_clicked slot of the
    // panel. A null tool tip sets none, and a size of 0 keeps the font inherited from the parent.
    static QPushButton* button(QWidget* parent, const char* name, const char* text, const char* toolTip, int size)
    {
        auto* b = new QPushButton(parent);
        b->setObjectName(QString::fromUtf8(name));
        b->setText(QString::fromUtf8(text));
        if (toolTip != nullptr)
            b->setToolTip(tip(toolTip));
        if (size > 0)
            b->setFont(pointSize(size));
        return b;
    }

    // Four buttons in a two-by-two grid, with equal minimum widths so that the columns line up.
    void setupPathPage()
    {
        QWidget* page = newPage("page_path");
        auto* grid = new QGridLayout(page);
        m_buttonManualCR = button(page, "m_buttonManualCR", "Manual",
                                  "Activate manual delineation (draw arbitrary scalp's area).", 9);
        m_buttonManualCR->setMinimumWidth(80);
        m_buttonSemiCR = button(page, "m_buttonSemiCR", "Automatic",
                                "Activate automatic delineation (draw scalp's area in half-space).", 9);
        m_buttonSemiCR->setMinimumWidth(80);
        m_buttonTemporalCR = button(page, "m_buttonTemporalCR", "Temporal",
                                    "Activate automatic delineation considering temporal fossa (draw scalp's area "
                                    "in half-space conformed to fossa).",
                                    9);
        m_buttonTemporalCR->setMinimumWidth(80);
        m_buttonTemporalCR->setCheckable(false);
        m_buttonLoadCR = button(page, "m_buttonLoadCR", "Load", "Load curvilinear slice stac from a file.", 9);
        m_buttonLoadCR->setMinimumWidth(80);
        m_buttonLoadCR->setEnabled(false);
        grid->addWidget(m_buttonManualCR, 0, 0);
        grid->addWidget(m_buttonSemiCR, 0, 1);
        grid->addWidget(m_buttonTemporalCR, 1, 0);
        grid->addWidget(m_buttonLoadCR, 1, 1);
    }

    // The page is never shown but has to be built: without it the dividing plane would move from
    // index 2 to 1, and the later pages would shift with it.
    void setupDrawingPage()
    {
        QWidget* page = newPage("page_drawing");
        auto* layout = new QHBoxLayout(page);
        m_newButtonCR = button(page, "m_newButtonCR", "New", "Start drawing area.", 9);
        m_cancelButtonCR = button(page, "m_cancelButtonCR", "Cancel", "Cancel drawn area.", 9);
        checkBox = new QCheckBox(page);
        checkBox->setObjectName(QStringLiteral("checkBox"));
        checkBox->setText(QStringLiteral("Skip Measuring"));
        checkBox->setFont(pointSize(9));
        checkBox->setEnabled(false);
        checkBox->setChecked(true);
        layout->addWidget(m_newButtonCR);
        layout->addWidget(m_cancelButtonCR);
        layout->addWidget(checkBox);
    }

    // The page holds one group box, and the controls are children of that box, so they take its
    // font and are laid out by its grid.
    void setupPlanePage()
    {
        QWidget* page = newPage("page_plane");
        auto* outer = new QVBoxLayout(page);
        outer->setContentsMargins(0, 0, 0, 0);
        groupBox_2 = new QGroupBox(page);
        groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
        groupBox_2->setTitle(QStringLiteral("Region of Interest"));
        groupBox_2->setToolTip(tip("Set half-space of interest."));
        groupBox_2->setFont(pointSize(8));
        outer->addWidget(groupBox_2);
        auto* grid = new QGridLayout(groupBox_2);
        m_SliderCREOI = new QSlider(Qt::Horizontal, groupBox_2);
        m_SliderCREOI->setObjectName(QStringLiteral("m_SliderCREOI"));
        // A provisional range: the panel sets the volume's real slice interval whenever it
        // refreshes this page.
        m_SliderCREOI->setRange(0, 250);
        m_SliderCREOI->setMinimumHeight(20);
        m_SliderCREOI->setToolTip(tip("Set space dividing plane."));
        m_spinBoxROICR = new QSpinBox(groupBox_2);
        m_spinBoxROICR->setObjectName(QStringLiteral("m_spinBoxROICR"));
        // The box needs the same range as the slider. If it ended at 180, a slider value of 240
        // would be shown as 180.
        m_spinBoxROICR->setRange(0, 250);
        // A typed number counts when it is complete (Return or focus out),
        // not digit by digit; arrows act at once.
        m_spinBoxROICR->setKeyboardTracking(false);
        m_spinBoxROICR->setMinimumHeight(20);
        m_selectROICR = button(groupBox_2, "m_selectROICR", "Select", "Confirm selected plane.", 0);
        m_selectROICR->setMinimumHeight(15);
        m_resetROICR = button(groupBox_2, "m_resetROICR", "Reset", "Clear selected plane.", 0);
        m_resetROICR->setMinimumWidth(80);
        // "Reset" and "Crop" start disabled, which matches the state without a surface.
        m_resetROICR->setEnabled(false);
        m_nextROICR = button(groupBox_2, "m_nextROICR", "Crop", "Start curvilinear reformatting.", 0);
        m_nextROICR->setMinimumWidth(80);
        m_nextROICR->setEnabled(false);
        // The slider spans the first two of three columns and the box takes the third, so that the
        // three buttons below fill one column each.
        grid->addWidget(m_SliderCREOI, 0, 0, 1, 2);
        grid->addWidget(m_spinBoxROICR, 0, 2);
        grid->addWidget(m_selectROICR, 1, 0);
        grid->addWidget(m_resetROICR, 1, 1);
        grid->addWidget(m_nextROICR, 1, 2);
    }

    // A framed column with the depth row on top and a two-by-two grid of buttons and check boxes
    // below it.
    void setupPeelingPage()
    {
        QWidget* page = newPage("page_peeling");
        auto* outer = new QVBoxLayout(page);
        outer->setContentsMargins(0, 0, 0, 0);
        frame = new QFrame(page);
        frame->setObjectName(QStringLiteral("frame"));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Raised);
        frame->setToolTip(tip("Peel off in different depths."));
        outer->addWidget(frame);
        auto* layout = new QVBoxLayout(frame);
        // Created without a parent; addLayout() further down hands it to the frame's layout. The
        // grid of buttons is adopted in the same way.
        auto* depth = new QHBoxLayout();
        label = new QLabel(frame);
        label->setObjectName(QStringLiteral("label"));
        label->setText(QStringLiteral("Depth:"));
        label->setToolTip(tip("Set peeling depth."));
        m_sliderDepthCR = new QSlider(Qt::Horizontal, frame);
        m_sliderDepthCR->setObjectName(QStringLiteral("m_sliderDepthCR"));
        // A starting range only; after a crop the panel sets it to the number of layers minus one.
        m_sliderDepthCR->setRange(0, 65);
        m_sliderDepthCR->setMinimumWidth(80);
        m_doubleSpinBoxDepthCR = new QDoubleSpinBox(frame);
        m_doubleSpinBoxDepthCR->setObjectName(QStringLiteral("m_doubleSpinBoxDepthCR"));
        // Values are rounded to two decimals, so a depth of 3.456 is shown as 3.46. What the box
        // returns can therefore differ slightly from the controller's distance.
        m_doubleSpinBoxDepthCR->setDecimals(2);
        // Digit by digit, "12" would first select the layer of 1 mm and the
        // snapped value would swallow the second digit.
        m_doubleSpinBoxDepthCR->setKeyboardTracking(false);
        // A layer can lie above the surface it was computed from (a shallow
        // dark band under the scalp): its depth is then negative.
        m_doubleSpinBoxDepthCR->setRange(-20.0, 99.99);
        // Replaced by the spacing of the layers when the panel refreshes the page, so that one
        // arrow press matches one layer step.
        m_doubleSpinBoxDepthCR->setSingleStep(1.0);
        depth->addWidget(label);
        depth->addWidget(m_sliderDepthCR);
        depth->addWidget(m_doubleSpinBoxDepthCR);
        layout->addLayout(depth);
        auto* grid = new QGridLayout();
        m_saveCR = button(frame, "m_saveCR", "Save", "Save the peeling slice stack in a file.", 9);
        m_resetDepthCR = button(frame, "m_resetDepthCR", "Reset", "Clear the peeling operation.", 0);
        m_checkboxDrawLineCR = new QCheckBox(frame);
        m_checkboxDrawLineCR->setObjectName(QStringLiteral("m_checkboxDrawLineCR"));
        m_checkboxDrawLineCR->setText(QStringLiteral("Show Line"));
        m_checkboxDrawLineCR->setToolTip(
            tip("Activate showing peeling depth on 2D views if automatic area drawing."));
        m_checkboxDrawLineCR->setFont(pointSize(9));
        // Both check states are starting values; the panel overwrites them from the controller
        // each time it refreshes this page.
        m_checkboxDrawLineCR->setChecked(true);
        m_checkSingleLayerCR = new QCheckBox(frame);
        m_checkSingleLayerCR->setObjectName(QStringLiteral("m_checkSingleLayerCR"));
        m_checkSingleLayerCR->setText(QStringLiteral("Single Layer"));
        m_checkSingleLayerCR->setToolTip(tip("Activate the outermost visible layer rendering mode."));
        m_checkSingleLayerCR->setFont(pointSize(9));
        m_checkSingleLayerCR->setChecked(false);
        grid->addWidget(m_saveCR, 0, 0);
        grid->addWidget(m_resetDepthCR, 0, 1);
        grid->addWidget(m_checkboxDrawLineCR, 1, 0);
        grid->addWidget(m_checkSingleLayerCR, 1, 1);
        layout->addLayout(grid);
    }

    // The four buttons start enabled here. The panel's refresh, run when the page opens, then
    // locks those that need a drawn surface.
    void setupManualPage()
    {
        QWidget* page = newPage("page_manual");
        auto* grid = new QGridLayout(page);
        m_paintPushButton =
            button(page, "m_paintPushButton", "Paint", "Draw area contour on the scalp with right button pressed.", 9);
        m_manualCropPushButton =
            button(page, "m_manualCropPushButton", "Crop", "Reformat drawn area curvilinearly.", 9);
        m_manualResetPushButton = button(page, "m_manualResetPushButton", "Reset", "Clear the drawn area.", 9);
        m_manualCancelPushButton = button(page, "m_manualCancelPushButton", "Cancel", "Cancel reformatting.", 9);
        // One common minimum width keeps the two columns of the grid even.
        for (QPushButton* b : {m_paintPushButton, m_manualCropPushButton, m_manualResetPushButton,
                               m_manualCancelPushButton})
            b->setMinimumWidth(80);
        grid->addWidget(m_paintPushButton, 0, 0);
        grid->addWidget(m_manualCropPushButton, 0, 1);
        grid->addWidget(m_manualResetPushButton, 1, 0);
        grid->addWidget(m_manualCancelPushButton, 1, 1);
    }

    // The group box must be created before the two coordinate fields, because pointEdit() takes it
    // as their parent from the member instead of an argument.
    void setupTemporalPage()
    {
        QWidget* page = newPage("page_temporal");
        auto* outer = new QVBoxLayout(page);
        outer->setContentsMargins(0, 0, 0, 0);
        groupBox_4 = new QGroupBox(page);
        groupBox_4->setObjectName(QStringLiteral("groupBox_4"));
        // Where to pick: the cursor is placed in any view, and the 3D view
        // starts looking down at the top of the head.
        groupBox_4->setTitle(QStringLiteral("Right-click an eye corner, then Pick"));
        groupBox_4->setToolTip(tip("Input temporal fossa location: place the cursor with a right click on the outer "
                                   "corner of the right eye, in a 2D view or in the 3D view (turn the 3D view with "
                                   "\"Rotation\" to see the face), press its \"Pick\", then do the same for the "
                                   "left eye."));
        groupBox_4->setFont(pointSize(8));
        outer->addWidget(groupBox_4);
        auto* grid = new QGridLayout(groupBox_4);
        label_right = new QLabel(groupBox_4);
        label_right->setObjectName(QStringLiteral("label_right"));
        label_right->setText(QStringLiteral("Right point:"));
        label_right->setToolTip(tip("Right lateral epicanthus."));
        // Size 0 keeps the group's 8 points, which leaves room for the label, button and field in
        // one row.
        m_pushButtonRightPick = button(groupBox_4, "m_pushButtonRightPick", "Pick",
                                       "Press the button, after placing cursor on the right lateral epicanthus and "
                                       "pressing the mouse's right button.",
                                       0);
        m_pushButtonRightPick->setMinimumWidth(40);
        m_lineEditRightPoint = pointEdit("m_lineEditRightPoint");
        label_left = new QLabel(groupBox_4);
        label_left->setObjectName(QStringLiteral("label_left"));
        label_left->setText(QStringLiteral("Left point:"));
        label_left->setToolTip(tip("Left lateral epicanthus."));
        m_pushButtonLeftPick = button(groupBox_4, "m_pushButtonLeftPick", "Pick",
                                      "Press the button, after placing cursor on the left lateral epicanthus and "
                                      "pressing the mouse's right button.",
                                      0);
        m_pushButtonLeftPick->setMinimumWidth(40);
        m_lineEditLeftPoint = pointEdit("m_lineEditLeftPoint");
        m_pushButtonTempPointReset =
            button(groupBox_4, "m_pushButtonTempPointReset", "Reset", "Clear the picked points.", 0);
        m_pushButtonTempPointReset->setMinimumWidth(40);
        m_pushButtonPointPickNext = button(groupBox_4, "m_pushButtonPointPickNext", "Next", "Go to next step.", 0);
        m_pushButtonPointPickNext->setMinimumWidth(40);
        // Rows 1, 2 and 4 and column 1 are left empty. The button row at the bottom spans columns
        // 0 to 3, the full width used by the rows above.
        grid->addWidget(label_right, 0, 0);
        grid->addWidget(m_pushButtonRightPick, 0, 2);
        grid->addWidget(m_lineEditRightPoint, 0, 3);
        grid->addWidget(label_left, 3, 0);
        grid->addWidget(m_pushButtonLeftPick, 3, 2);
        grid->addWidget(m_lineEditLeftPoint, 3, 3);
        // "Reset" and "Next" sit in a layout of their own, so their widths do not depend on the
        // grid's columns.
        auto* buttons = new QHBoxLayout();
        buttons->addWidget(m_pushButtonTempPointReset);
        buttons->addWidget(m_pushButtonPointPickNext);
        grid->addLayout(buttons, 5, 0, 1, 4);
    }

    // Read-only stops typing but not setText(), which the panel uses to show a point. The maximum
    // width keeps the field from taking all the spare room of its row.
    QLineEdit* pointEdit(const char* name)
    {
        auto* edit = new QLineEdit(groupBox_4);
        edit->setObjectName(QString::fromUtf8(name));
        edit->setReadOnly(true);
        edit->setMinimumWidth(80);
        edit->setMaximumWidth(150);
        edit->setToolTip(tip("Picked point coordinates in patient space."));
        return edit;
    }
};
