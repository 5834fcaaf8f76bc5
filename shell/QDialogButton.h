#pragma once

#include <memory>
#include <string>

#include <QWidget>

class QDialog;
class QHBoxLayout;

namespace Ui {
class QDialogButton;
}

/// A push button on a tool tab that opens a panel in its own modeless dialog.
class QDialogButton : public QWidget
{
    Q_OBJECT

public:
    explicit QDialogButton(QWidget* parent = nullptr);
    ~QDialogButton() override;

    void setButtonText(std::string text);
    /// Moves `widget` into the dialog; null does nothing.
    void setCustomWidget(QWidget* widget);

    QDialog* getDialog() const;

public slots:
    void on_m_pushButton_clicked();

private:
    std::unique_ptr<Ui::QDialogButton> ui;
    QDialog* m_dialog;             // child of this widget, a separate window
    QHBoxLayout* m_dialogLayout;   // owned by m_dialog
};
