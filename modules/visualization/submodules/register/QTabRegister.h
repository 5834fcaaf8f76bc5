#pragma once

#include "modules/visualization/submodules/register/IToolTabRegisterCreationController.h"
#include "shell/framework/ToolTab.h"

#include <QString>
#include <QWidget>

#include <memory>

class MainWindow;
class Ui_QTabRegister;

/// The abstract register tool tab (class "QTabRegister", title "Register")
/// with its two controller slots.
class ToolTabRigidRegister : public ToolTab<IToolTabRegisterCreationController, IToolTabRegisterSecondPartController>
{
public:
    ToolTabRigidRegister()
        : ToolTab<IToolTabRegisterCreationController, IToolTabRegisterSecondPartController>("QTabRegister", "Register")
    {
    }

    void updateController(IToolTabRegisterCreationController* shown) override { creationController = shown; }
    void updateController(IToolTabRegisterSecondPartController* shown) override { secondController = shown; }
    IToolTabRegisterCreationController* getCreationController() const { return creationController; }
    IToolTabRegisterSecondPartController* getSecondPartController() const { return secondController; }

private:
    IToolTabRegisterCreationController* creationController = nullptr;
    IToolTabRegisterSecondPartController* secondController = nullptr;
};

/// The tool-tab form of the register panel: the same buttons as the tool on
/// "Exploration", refreshed when its controller exists and its UI is enabled.
class QTabRegister : public QWidget, public ToolTabRigidRegister
{
    Q_OBJECT

public:
    explicit QTabRegister(QWidget* parent = nullptr);
    ~QTabRegister() override;

    void updateComponents() override;
    Ui_QTabRegister* form() const { return m_ui.get(); }

protected:
    virtual QString askOpenFileName();
    virtual QString askSaveFileName();

private slots:
    void on_m_pushButtonRegister_clicked();
    void on_m_pushButtonLoadRegister_clicked();
    void on_m_pushButtonSaveRegister_clicked();
    void on_m_pushButtonReferenceLandmark_clicked();
    void on_m_pushButtonFloatingLandmark_clicked();

private:
    std::unique_ptr<Ui_QTabRegister> m_ui;
    MainWindow* mainWindow = nullptr;
};
