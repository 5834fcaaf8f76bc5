#pragma once

#include "modules/visualization/submodules/transformation/ToolTransformation.h"

#include <QWidget>

#include <memory>

class QButtonGroup;
class Ui_QToolTransformation;

/// The transformation panel of the "Exploration" tool tab: Rotation, Move
/// and Zoom for the mouse, Reset, and the "3D" and "2D" switches of the
/// current tab's view transformations.
class QToolTransformation : public QWidget, public ToolTransformation
{
    Q_OBJECT

public:
    explicit QToolTransformation(QWidget* parent = nullptr);
    ~QToolTransformation() override;

    void updateMouseMode() override;
    void updateTransformationEnabled() override;

    QButtonGroup* getButtonGroup() const { return m_ButtonGroup; }

private slots:
    void m_buttonGroupMouseTools_buttonClicked(int id);
    void on_m_pushButtonResetMouseTools_clicked();
    void on_m_checkBoxActive3D_toggled(bool checked);
    void on_m_checkBoxActive2D_toggled(bool checked);

private:
    void setModeButtonsEnabled(bool enabled);

    std::unique_ptr<Ui_QToolTransformation> m_Ui;
    QButtonGroup* m_ButtonGroup; // child of the panel
};
