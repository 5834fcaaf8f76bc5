/*
 * Declares the Qt widget that implements the abstract update methods of the cursor panel and owns
 * its form.
 */
#pragma once

#include "modules/visualization/submodules/cursor/ToolCursor.h"

#include <QWidget>

#include <memory>

class Ui_QToolCursor;

/// The "Cursor" panel: the shape of the current tab's cursor.
class QToolCursor : public QWidget, public ToolCursor
{
    Q_OBJECT

public:
    explicit QToolCursor(QWidget* parent = nullptr);
    ~QToolCursor() override;

    void updateComponentsEnabled() override;
    void updateCursor() override;
    void updateDrawType() override;

private slots:
    void on_m_comboBoxSelectDraw_currentIndexChanged(int index);

private:
    // The form type is incomplete here, so the destructor is defined in the source file.
    std::unique_ptr<Ui_QToolCursor> m_Ui;
};
