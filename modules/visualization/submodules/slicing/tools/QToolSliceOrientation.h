#pragma once

#include "modules/visualization/submodules/slicing/tools/ToolSliceOrientation.h"

#include <QWidget>

#include <memory>

class Ui_QToolSliceOrientation;

/// The "Orientation" panel: radiological (index 0) or neurological (index 1)
/// order of the current tab's 2D views.
class QToolSliceOrientation : public QWidget, public ToolSliceOrientation
{
    Q_OBJECT

public:
    explicit QToolSliceOrientation(QWidget* parent = nullptr);
    ~QToolSliceOrientation() override;

    void updateComponentsEnabled() override;
    /// Shows the controller's order without writing it back.
    void updateSliceOrientation() override;

private slots:
    void on_m_comboBoxOrientation_currentIndexChanged(int index);

private:
    std::unique_ptr<Ui_QToolSliceOrientation> m_Ui;
};
