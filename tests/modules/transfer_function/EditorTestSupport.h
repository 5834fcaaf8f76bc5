#pragma once

// A shown gradient editor and a recorder of the tables it emits.

#include "tests/modules/transfer_function/WidgetTestSupport.h"

#include "modules/visualization/submodules/volume_renderer/transfer_function/GradientEditor.h"

#include <QApplication>
#include <QObject>

#include <array>
#include <vector>

namespace feln_test
{
/// Every table the editor emits, copied; the emitted arrays are released here.
class TableRecorder
{
public:
    explicit TableRecorder(GradientEditor& editor)
    {
        m_Connection = QObject::connect(&editor, &GradientEditor::transferFunctionChanged, [this](unsigned char* t) {
            tables.emplace_back(t, t + GradientEditor::TABLE_ENTRIES * 4);
            delete[] t;
        });
    }
    ~TableRecorder() { QObject::disconnect(m_Connection); }

    /// Channel c (0 red .. 3 alpha) of entry i of the last table.
    int last(int i, int c) const { return tables.back()[4 * i + c]; }

    std::vector<std::vector<unsigned char>> tables;

private:
    QMetaObject::Connection m_Connection;
};

/// The editor as the dialog lays it out: four curves of the dialog's width.
inline void showEditor(GradientEditor& editor, int width = 398)
{
    editor.resize(width, 4 * 40 + 5);
    editor.show();
    QApplication::processEvents();
}

inline const std::vector<float> RAMP_UP = {0.0f, 1.0f, 1.0f, 0.0f};   // bottom left to top right
inline const std::vector<float> TOP = {0.0f, 0.0f, 1.0f, 0.0f};       // full value everywhere
inline const std::vector<float> BOTTOM = {0.0f, 1.0f, 1.0f, 1.0f};    // zero everywhere
} // namespace feln_test
