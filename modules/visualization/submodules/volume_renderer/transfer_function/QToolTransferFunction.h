#pragma once

#include "modules/visualization/submodules/volume_renderer/transfer_function/ToolTransferFunction.h"

#include <QWidget>

#include <memory>

class QTransferFunctionEditor;

namespace Ui
{
class QToolTransferFunction;
}

/// The "Transfer Function" panel of the "Exploration" tool tab: the
/// histogram-equalisation switch and the button that opens the editor
/// dialog, which the panel owns and whose windowing switch and sensibility
/// box it handles. One panel serves every module; it shows the state of the
/// current tab's controller.
class QToolTransferFunction : public QWidget, public ToolTransferFunction
{
    Q_OBJECT

public:
    explicit QToolTransferFunction(QWidget* parent = nullptr);
    ~QToolTransferFunction() override;

    QTransferFunctionEditor* getTransferFunctionEditor() const { return m_Editor; }
    /// False while the panel is loading a controller's state.
    bool isSynchronized() const { return m_Synchronized; }

    void updateTransferFunction() override;
    void updateTransferFunctionEnabled() override;
    void updateWindowing() override;
    void saveFileTF(std::string path) override;
    void loadFileTF(std::string path) override;
    void updateEqualized(bool equalized) override;

public slots:
    void updateTransferFunction(unsigned char* table);
    void onWindowimgClicked(bool checked);
    void onBoxSensibilityWindowingValueChanged(int value);
    void onTFFileLoaded();
    void onTFGrayscaleModeActivated(bool on);
    void onTFHideEvent();
    void onTFShowEvent();

private slots:
    void on_m_checkBoxEqualization_toggled(bool checked);
    void on_m_pushButton_FT_clicked();

private:
    /// Brings the editor's curves into the ramp's form before windowing
    /// starts; false when the user cancels (or a wanted save failed).
    bool convertPaletteForWindowing(ControllerTransferFunctionTool* controller);
    /// Stores `red`... in the volume model, loads them into the editor and
    /// hands the volume the table of the new curves.
    void applyConvertedPalette(ControllerTransferFunctionTool* controller, const std::vector<float>& red,
                               const std::vector<float>& green, const std::vector<float>& blue,
                               const std::vector<float>& alpha);

    std::unique_ptr<Ui::QToolTransferFunction> m_Ui;
    QTransferFunctionEditor* m_Editor; // child widget
    bool m_Synchronized = false;
};
