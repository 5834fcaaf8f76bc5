#pragma once

#include "modules/visualization/submodules/register/ToolRegisterCreation.h"

#include <QString>
#include <QWidget>

#include <memory>

class MainWindow;
class Ui_QToolRegister;

/// The register panel on "Exploration": Register, Load and Save, and the two
/// landmark buttons with their status boxes, which only show the
/// controller's finished flags. Every button goes to the shown controller.
class QToolRegister : public QWidget, public ToolRegisterCreation
{
    Q_OBJECT

public:
    /// `parent` is the main window's tool page; the window is found from it.
    explicit QToolRegister(QWidget* parent = nullptr);
    ~QToolRegister() override;

    void updateUI() override;
    Ui_QToolRegister* form() const { return m_ui.get(); }

protected:
    /// The file dialogs (tests answer them themselves).
    virtual QString askOpenFileName();
    virtual QString askSaveFileName();

private slots:
    void on_m_pushButtonRegister_clicked();
    void on_m_pushButtonLoadRegister_clicked();
    void on_m_pushButtonSaveRegister_clicked();
    void on_m_pushButtonReferenceLandmark_clicked();
    void on_m_pushButtonFloatingLandmark_clicked();

private:
    std::unique_ptr<Ui_QToolRegister> m_ui;
    MainWindow* mainWindow = nullptr;
};
