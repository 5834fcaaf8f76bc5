#pragma once

#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

/// The slice orientation's form: the "Orientation" group with one combo box.
class Ui_QToolSliceOrientation
{
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QGroupBox* groupBox_3 = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QComboBox* m_comboBoxOrientation = nullptr;

    void setupUi(QWidget* form)
    {
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("QToolSliceOrientation"));
        form->resize(125, 50);
        horizontalLayout = new QHBoxLayout(form);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(3);
        horizontalLayout->setContentsMargins(2, 0, 2, 0);
        horizontalLayout->setSizeConstraint(QLayout::SetNoConstraint);
        groupBox_3 = new QGroupBox(form);
        groupBox_3->setObjectName(QStringLiteral("groupBox_3"));
        QFont groupFont;
        groupFont.setPointSize(8);
        groupBox_3->setFont(groupFont);
        horizontalLayout->addWidget(groupBox_3);
        verticalLayout = new QVBoxLayout(groupBox_3);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setSpacing(3);
        verticalLayout->setContentsMargins(5, 0, 5, 0);
        m_comboBoxOrientation = new QComboBox(groupBox_3);
        m_comboBoxOrientation->setObjectName(QStringLiteral("m_comboBoxOrientation"));
        QFont comboFont;
        comboFont.setPointSize(10);
        m_comboBoxOrientation->setFont(comboFont);
        m_comboBoxOrientation->addItem(QString());
        m_comboBoxOrientation->addItem(QString());
        verticalLayout->addWidget(m_comboBoxOrientation);
        retranslateUi(form);
        m_comboBoxOrientation->setCurrentIndex(0);
    }

    void retranslateUi(QWidget* form)
    {
        const auto tr = [](const char* text) { return QCoreApplication::translate("QToolSliceOrientation", text); };
        form->setWindowTitle(tr("Form"));
        groupBox_3->setTitle(tr("Orientation"));
        groupBox_3->setToolTip(tr("<head/><body><p>Orientation convention.</p></body></html>"));
        m_comboBoxOrientation->setItemText(0, tr("Radiological"));
        m_comboBoxOrientation->setItemText(1, tr("Neurological"));
        m_comboBoxOrientation->setToolTip(tr("Radiological (LAS), Neurological (RAS)"));
    }
};
