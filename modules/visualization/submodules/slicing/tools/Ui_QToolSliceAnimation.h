#pragma once

#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QWidget>

/// The slice animation's form: the "Animation" group with six buttons.
class Ui_QToolSliceAnimation
{
public:
    QHBoxLayout* horizontalLayout = nullptr;
    QGroupBox* groupBox = nullptr;
    QGridLayout* gridLayout = nullptr;
    QPushButton* m_pushButtonFirst = nullptr;
    QPushButton* m_pushButtonPlay = nullptr;
    QPushButton* m_pushButtonLast = nullptr;
    QPushButton* m_pushButtonBack = nullptr;
    QPushButton* m_pushButtonPause = nullptr;
    QPushButton* m_pushButtonNext = nullptr;

    void setupUi(QWidget* form)
    {
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("QToolSliceAnimation"));
        form->resize(215, 125);
        form->setMinimumSize(215, 125);
        horizontalLayout = new QHBoxLayout(form);
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        groupBox = new QGroupBox(form);
        groupBox->setObjectName(QStringLiteral("groupBox"));
        groupBox->setMaximumSize(200, 200);
        QFont font;
        font.setPointSize(8);
        groupBox->setFont(font);
        horizontalLayout->addWidget(groupBox);
        gridLayout = new QGridLayout(groupBox);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setSpacing(0);
        gridLayout->setContentsMargins(2, 2, 2, 2);

        m_pushButtonFirst = button("m_pushButtonFirst", ":/Images/lasttrack1.png", false, 0, 0);
        m_pushButtonPlay = button("m_pushButtonPlay", ":/Images/play128.png", true, 0, 1);
        m_pushButtonLast = button("m_pushButtonLast", ":/Images/skip3.png", false, 0, 2);
        m_pushButtonBack = button("m_pushButtonBack", ":/Images/rewind7.png", true, 1, 0);
        m_pushButtonPause = button("m_pushButtonPause", ":/Images/pause52.png", false, 1, 1);
        m_pushButtonNext = button("m_pushButtonNext", ":/Images/forward.png", true, 1, 2);
        retranslateUi(form);
    }

    void retranslateUi(QWidget* form)
    {
        const auto tr = [](const char* text) { return QCoreApplication::translate("QToolSliceAnimation", text); };
        form->setWindowTitle(tr("Form"));
        groupBox->setTitle(tr("Animation"));
        groupBox->setToolTip(tr("<head/><body><p>Scan the slices.</p></body></html>"));
        m_pushButtonFirst->setToolTip(tr("<html><head/><body><p>Rewind.</p></body></html>"));
        m_pushButtonPlay->setToolTip(tr("<html><head/><body><p>Play.</p></body></html>"));
        m_pushButtonLast->setToolTip(tr("<html><head/><body><p>Fast forward.</p></body></html>"));
        m_pushButtonBack->setToolTip(tr("<html><head/><body><p>Rollback one slice</p></body></html>"));
        m_pushButtonPause->setToolTip(tr("<html><head/><body><p>Pause.</p></body></html>"));
        m_pushButtonNext->setToolTip(tr("<html><head/><body><p>Advance one slice.</p></body></html>"));
    }

private:
    QPushButton* button(const char* name, const char* icon, bool autoRepeat, int row, int column)
    {
        auto* b = new QPushButton(groupBox);
        b->setObjectName(QString::fromLatin1(name));
        b->setEnabled(false);
        b->setCursor(Qt::PointingHandCursor);
        b->setIcon(QIcon(QString::fromLatin1(icon)));
        b->setIconSize(QSize(20, 10));
        b->setAutoRepeat(autoRepeat);
        gridLayout->addWidget(b, row, column);
        return b;
    }
};
