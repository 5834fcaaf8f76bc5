/*
 * Creates the panel's widgets, lays them out and gives them their texts. setupUi has to run before
 * the members are used; it works from the outer layout inward, since each widget needs its parent,
 * and calls retranslateUi at the end. The widgets belong to the Qt object tree under the form, so
 * the members are plain pointers that free nothing. The mode buttons and Reset start disabled, and
 * the panel enables them once a transformation is active.
 */
#pragma once

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

/// The transformation panel's form: the "Transformation" group with the
/// "3D" and "2D" switches, the three mode buttons and Reset.
class Ui_QToolTransformation
{
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QGroupBox* m_groupBoxTransformation = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* label = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QCheckBox* m_checkBoxActive3D = nullptr;
    QCheckBox* m_checkBoxActive2D = nullptr;
    QRadioButton* m_radioButtonMouseRotation = nullptr;
    QRadioButton* m_radioButtonMouseMove = nullptr;
    QRadioButton* m_radioButtonMouseScale = nullptr;
    QPushButton* m_pushButtonResetMouseTools = nullptr;

    void setupUi(QWidget* form)
    {
        // A name the caller has already given is kept.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("QToolTransformation"));
        form->resize(210, 109);

        // Passing the form to the constructor installs the layout on it, so no setLayout call is
        // needed; gridLayout does the same on the group box.
        horizontalLayout = new QHBoxLayout(form);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setContentsMargins(2, 0, 2, 0);

        m_groupBoxTransformation = new QGroupBox(form);
        m_groupBoxTransformation->setObjectName(QStringLiteral("m_groupBoxTransformation"));
        // With the side margins this needs 2 + 205 + 2 = 209, just inside the initial width of
        // 210.
        m_groupBoxTransformation->setMinimumWidth(205);
        m_groupBoxTransformation->setCheckable(false);
        horizontalLayout->addWidget(m_groupBoxTransformation);

        // Two columns and three rows: label and switches, then Rotation and Move, then Zoom and
        // Reset.
        gridLayout = new QGridLayout(m_groupBoxTransformation);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setSpacing(2);
        gridLayout->setContentsMargins(3, 3, 3, 3);

        label = new QLabel(m_groupBoxTransformation);
        label->setObjectName(QStringLiteral("label"));
        gridLayout->addWidget(label, 0, 0);

        // Built without a parent because it is nested: addLayout below hands it to gridLayout,
        // which then owns it.
        horizontalLayout_2 = new QHBoxLayout();
        horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
        m_checkBoxActive3D = new QCheckBox(m_groupBoxTransformation);
        // The name is part of the wiring: connectSlotsByName matches it with
        // on_m_checkBoxActive3D_toggled, so renaming only one of the two would cut the switch off
        // from its slot. The same goes for the 2D switch and Reset.
        m_checkBoxActive3D->setObjectName(QStringLiteral("m_checkBoxActive3D"));
        horizontalLayout_2->addWidget(m_checkBoxActive3D);
        m_checkBoxActive2D = new QCheckBox(m_groupBoxTransformation);
        m_checkBoxActive2D->setObjectName(QStringLiteral("m_checkBoxActive2D"));
        horizontalLayout_2->addWidget(m_checkBoxActive2D);
        gridLayout->addLayout(horizontalLayout_2, 0, 1);

        // modeButton uses the group box as parent, so the box has to exist by now.
        m_radioButtonMouseRotation = modeButton(QStringLiteral("m_radioButtonMouseRotation"), ":/mouse_rotation");
        gridLayout->addWidget(m_radioButtonMouseRotation, 1, 0);
        m_radioButtonMouseMove = modeButton(QStringLiteral("m_radioButtonMouseMove"), ":/move");
        gridLayout->addWidget(m_radioButtonMouseMove, 1, 1);
        m_radioButtonMouseScale = modeButton(QStringLiteral("m_radioButtonMouseScale"), ":/zoom");
        gridLayout->addWidget(m_radioButtonMouseScale, 2, 0);

        m_pushButtonResetMouseTools = new QPushButton(m_groupBoxTransformation);
        m_pushButtonResetMouseTools->setObjectName(QStringLiteral("m_pushButtonResetMouseTools"));
        m_pushButtonResetMouseTools->setIcon(QIcon(QStringLiteral(":/reset1")));
        m_pushButtonResetMouseTools->setEnabled(false);
        gridLayout->addWidget(m_pushButtonResetMouseTools, 2, 1);

        // Comes last because it dereferences the widgets created above.
        retranslateUi(form);
    }

    // Sets only texts and tool tips, so it can run again after a language change without touching
    // check marks or enabled states.
    void retranslateUi(QWidget* form)
    {
        // The first argument is the translation context: texts are looked up under it, and one
        // without a translation comes back as written here.
        const auto tr = [](const char* text) { return QCoreApplication::translate("QToolTransformation", text); };
        form->setWindowTitle(tr("Form"));
        form->setToolTip(tr("<html><head/><body><p>Geometric Transformation.</p></body></html>\n"));
        m_groupBoxTransformation->setTitle(tr("Transformation"));
        m_groupBoxTransformation->setToolTip(
            tr("<html><head/><body><p>Transformations by mouse cursor.</p></body></html>"));
        label->setText(tr("Applied in views"));
        label->setToolTip(
            tr("<html><head/><body><p>Operation in activated views where cursor is over.</p></body></html>"));
        m_checkBoxActive3D->setText(tr("3D"));
        m_checkBoxActive3D->setToolTip(tr("<html><head/><body><p>Activate 3D view.</p></body></html>"));
        m_checkBoxActive2D->setText(tr("2D"));
        m_checkBoxActive2D->setToolTip(tr("<html><head/><body><p>Activate 2D views.</p></body></html>"));
        m_radioButtonMouseRotation->setText(tr("Rotation"));
        m_radioButtonMouseRotation->setToolTip(
            tr("<html><head/><body><p>Rotate the volume if moving cursor over activated view.</p></body></html>"));
        m_radioButtonMouseMove->setText(tr("Move"));
        m_radioButtonMouseMove->setToolTip(tr(
            "<html><head/><body><p>Displace the volume if moving the cursor over activated view.</p></body></html>"));
        m_radioButtonMouseScale->setText(tr("Zoom"));
        m_radioButtonMouseScale->setToolTip(
            tr("<html><head/><body><p>Zoom the volume if moving the cursor over activated view.</p></body></html>"));
        m_pushButtonResetMouseTools->setText(tr("Reset"));
        m_pushButtonResetMouseTools->setToolTip(tr("<html><head/><body><p>Reset views.</p></body></html>"));
    }

private:
    // Gives the button its name, icon and start state; the caller places it in the grid and
    // retranslateUi adds the text.
    QRadioButton* modeButton(const QString& name, const char* icon)
    {
        auto* button = new QRadioButton(m_groupBoxTransformation);
        button->setObjectName(name);
        button->setIcon(QIcon(QString::fromLatin1(icon)));
        button->setCheckable(true);
        button->setChecked(false);
        // Stays disabled until updateTransformationEnabled finds an active transformation; the
        // check mark comes from updateMouseMode.
        button->setEnabled(false);
        return button;
    }
};
