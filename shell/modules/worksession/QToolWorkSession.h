#pragma once

#include <QWidget>

#include <memory>

#include "shell/modules/worksession/ToolWorkSession.h"

namespace Ui {
class QToolWorkSession;
}

/// Panel of the work-session tool: "Load" and "Save" ask for a folder and
/// hand it to the controller shown.
class QToolWorkSession : public QWidget, public ToolWorkSession
{
    Q_OBJECT

public:
    explicit QToolWorkSession(QWidget* parent = nullptr);
    ~QToolWorkSession() override;

    void updateComponentsEnabled() override;

private slots:
    void on_m_pushButtonLoad_pressed();
    void on_m_pushButtonSave_pressed();

private:
    /// The chosen folder in UTF-8, or empty when the user cancelled.
    std::string chooseDirectory();

    std::unique_ptr<Ui::QToolWorkSession> ui;
};
