#pragma once

#include <QWidget>

#include <memory>

#include "shell/modules/misc/ToolTabMisc.h"

namespace Ui {
class QTabMisc;
}

/// The "Misc." page of the tool area: saves an image of the focused view of
/// the current visualization tab.
class QTabMisc : public QWidget, public ToolTabMisc
{
    Q_OBJECT

public:
    explicit QTabMisc(QWidget* parent = nullptr);
    ~QTabMisc() override;

    void updateController(IToolTabMiscController* controller) override;
    /// The button is usable exactly when a controller is shown and its UI is enabled.
    void updateComponents() override;

    IToolTabMiscController* getController() const { return m_controller; }

private slots:
    void on_m_pushButtonSaveImage_clicked();

private:
    std::unique_ptr<Ui::QTabMisc> ui;
    IToolTabMiscController* m_controller = nullptr; // not owned
};
