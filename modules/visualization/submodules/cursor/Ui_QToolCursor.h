/*
 * Builds the widget tree of the cursor panel: a group box in the form's horizontal layout, with a
 * combo box in the group's vertical layout. setupUi creates and names everything once, then has
 * retranslateUi fill in the texts. The pointers here are plain references, since each widget and
 * layout belongs to its Qt parent and goes when the form is destroyed.
 */
#pragma once

#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSizePolicy>
#include <QVBoxLayout>
#include <QWidget>

/// The cursor panel's form: the "Cursor" group with the shape combo box.
class Ui_QToolCursor
{
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QGroupBox* m_groupBoxCursor = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QComboBox* m_comboBoxSelectDraw = nullptr;

    void setupUi(QWidget* form)
    {
        // A name the caller has already given the form is kept.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("QToolCursor"));
        form->resize(117, 50);
        QSizePolicy formPolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        form->setSizePolicy(formPolicy);
        form->setMinimumSize(QSize(110, 0));
        form->setMaximumSize(QSize(16777215, 16777215));
        horizontalLayout = new QHBoxLayout(form);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        horizontalLayout->setSpacing(3);
        horizontalLayout->setContentsMargins(2, 0, 2, 0);
        m_groupBoxCursor = new QGroupBox(form);
        m_groupBoxCursor->setObjectName(QStringLiteral("m_groupBoxCursor"));
        QSizePolicy groupPolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        m_groupBoxCursor->setSizePolicy(groupPolicy);
        // With the side margins of 2 + 2 the group needs 112 + 4 = 116 pixels, which fits the
        // initial form width of 117.
        m_groupBoxCursor->setMinimumSize(QSize(112, 0));
        QFont groupFont;
        groupFont.setPointSize(8);
        m_groupBoxCursor->setFont(groupFont);
        m_groupBoxCursor->setCheckable(false);
        m_groupBoxCursor->setChecked(false);
        verticalLayout_2 = new QVBoxLayout(m_groupBoxCursor);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        verticalLayout_2->setSpacing(3);
        verticalLayout_2->setContentsMargins(5, 0, 5, 0);
        m_comboBoxSelectDraw = new QComboBox(m_groupBoxCursor);
        // The panel's slot is connected through this name, so renaming it here alone would
        // silently cut the connection.
        m_comboBoxSelectDraw->setObjectName(QStringLiteral("m_comboBoxSelectDraw"));
        verticalLayout_2->addWidget(m_comboBoxSelectDraw);
        horizontalLayout->addWidget(m_groupBoxCursor);
        retranslateUi(form);
    }

    // Needs the widgets to exist, hence its place at the end of setupUi; it sets only texts, so it
    // can be called again after a language change.
    void retranslateUi(QWidget* form)
    {
        const auto tr = [](const char* text) { return QCoreApplication::translate("QToolCursor", text); };
        form->setWindowTitle(tr("Form"));
        m_groupBoxCursor->setTitle(tr("Cursor"));
        m_groupBoxCursor->setToolTip(tr("<html><head/><body><p>Cursor shape.</p></body></html>"));
        m_comboBoxSelectDraw->setToolTip(tr("<html><head/><body><p> Cross, Radius, Line, Invisible (None).</p></body></html>"));
    }
};
