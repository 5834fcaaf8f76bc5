/*
 * Builds the panel's widgets and layouts and sets their texts. setupUi creates the whole tree once
 * and ends with retranslateUi, which dereferences the widgets and so cannot run before it. The
 * object names equal the member names, and QToolMPR relies on them to connect its slots.
 */
#pragma once

#include <QCheckBox>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWidget>

/// The oblique reformatting panel's form: the checkable "Multiplanar
/// Reformation" group with the two mouse modes and the 3D-view lock.
class Ui_QToolMPR
{
public:
    // These pointers are null until setupUi has run. They do not own anything: the widgets and
    // layouts belong to the form through Qt's parent chain and are deleted with it.
    QHBoxLayout* horizontalLayout = nullptr;
    QGroupBox* m_groupBoxMultiplanar = nullptr;
    QHBoxLayout* horizontalLayout_5 = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QRadioButton* m_radioButtonMouseRotationPlane2D = nullptr;
    QRadioButton* m_radioButtonMouseMovePlane2D = nullptr;
    QCheckBox* m_checkBoxLock3dView = nullptr;

    void setupUi(QWidget* form)
    {
        // A name the caller has already given to the form is kept.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("QToolMPR"));
        form->resize(172, 92);
        horizontalLayout = new QHBoxLayout(form);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setContentsMargins(0, 0, 0, 0);
        m_groupBoxMultiplanar = new QGroupBox(form);
        m_groupBoxMultiplanar->setObjectName(QStringLiteral("m_groupBoxMultiplanar"));
        QFont groupFont;
        groupFont.setPointSize(8);
        m_groupBoxMultiplanar->setFont(groupFont);
        m_groupBoxMultiplanar->setCheckable(true);
        // A checkable group box starts checked in Qt, so the off state has to be set explicitly.
        m_groupBoxMultiplanar->setChecked(false);
        horizontalLayout_5 = new QHBoxLayout(m_groupBoxMultiplanar);
        horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
        horizontalLayout_5->setContentsMargins(6, 0, 6, 1);
        // Created without a parent; addLayout below hands it to horizontalLayout_5.
        verticalLayout_3 = new QVBoxLayout();
        verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
        verticalLayout_3->setSpacing(1);

        QFont buttonFont;
        buttonFont.setFamily(QStringLiteral(".Lucida Grande UI"));
        buttonFont.setPointSize(10);
        buttonFont.setWeight(50);
        buttonFont.setItalic(false);
        // A font in a style sheet takes precedence over setFont, so family and size here must be
        // changed together with buttonFont.
        const QString buttonStyle = QStringLiteral("font: 10pt \".Lucida Grande UI\";");
        m_radioButtonMouseRotationPlane2D = new QRadioButton(m_groupBoxMultiplanar);
        m_radioButtonMouseRotationPlane2D->setObjectName(QStringLiteral("m_radioButtonMouseRotationPlane2D"));
        // Qt keeps an explicitly disabled child disabled when its group box is checked, so
        // checking the group is not enough: QToolMPR::setRadioButtonsEnabled must enable the two
        // mode buttons.
        m_radioButtonMouseRotationPlane2D->setEnabled(false);
        m_radioButtonMouseRotationPlane2D->setFont(buttonFont);
        m_radioButtonMouseRotationPlane2D->setStyleSheet(buttonStyle);
        verticalLayout_3->addWidget(m_radioButtonMouseRotationPlane2D);
        m_radioButtonMouseMovePlane2D = new QRadioButton(m_groupBoxMultiplanar);
        m_radioButtonMouseMovePlane2D->setObjectName(QStringLiteral("m_radioButtonMouseMovePlane2D"));
        m_radioButtonMouseMovePlane2D->setEnabled(false);
        m_radioButtonMouseMovePlane2D->setStyleSheet(buttonStyle);
        verticalLayout_3->addWidget(m_radioButtonMouseMovePlane2D);
        // Not disabled explicitly, so the group box alone enables and disables it along with its
        // own check mark.
        m_checkBoxLock3dView = new QCheckBox(m_groupBoxMultiplanar);
        m_checkBoxLock3dView->setObjectName(QStringLiteral("m_checkBoxLock3dView"));
        verticalLayout_3->addWidget(m_checkBoxLock3dView);

        horizontalLayout_5->addLayout(verticalLayout_3);
        horizontalLayout->addWidget(m_groupBoxMultiplanar);
        // Comes last because it writes to the widgets created above.
        retranslateUi(form);
    }

    // Touches texts only and creates nothing, so it can be repeated after a language change.
    void retranslateUi(QWidget* form)
    {
        // The context "QToolMPR" and the source text together form the lookup key of a
        // translation; changing either one loses the translated text.
        const auto tr = [](const char* text) { return QCoreApplication::translate("QToolMPR", text); };
        form->setWindowTitle(tr("Form"));
        form->setToolTip(tr("<html><head/><body><p>Arbitrary Planar Slicing.</p></body></html>"));
        m_groupBoxMultiplanar->setTitle(tr("Multiplanar Reformation"));
        m_groupBoxMultiplanar->setToolTip(
            tr("<html><head/><body><p>Activate volume slicing in arbitrary directions. </p></body></html>"));
        m_groupBoxMultiplanar->setStatusTip(QString());
        m_radioButtonMouseRotationPlane2D->setText(tr("Rotate Plane"));
        m_radioButtonMouseRotationPlane2D->setToolTip(
            tr("<html><head/><body><p>Rotate the clipping plane if moving cursor over 2D view. </p></body></html>"));
        m_radioButtonMouseMovePlane2D->setText(tr("Move Plane"));
        m_radioButtonMouseMovePlane2D->setToolTip(
            tr("<html><head/><body><p>Displace the clipping plane if moving cursor over 2D view.</p></body></html>"));
        m_checkBoxLock3dView->setText(tr("Lock 3D view"));
        m_checkBoxLock3dView->setToolTip(
            tr("<html><head/><body><p> Activate the cutting plane's normal as 3D view direction. </p></body></html>"));
    }
};
