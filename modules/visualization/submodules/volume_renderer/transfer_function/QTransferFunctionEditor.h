#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class ControllerTransferFunctionTool;
class GradientEditor;
class Ui_QTransferFunctionEditor;

/// The floating window in which the user edits the transfer function: the
/// four-curve editor, "Gray Scale", "Save TF" and "Load TF", and the
/// windowing switch with its "Sensibility" box (handled by the
/// transfer-function panel). It has a collapsible title bar of its own
/// instead of a window-manager frame and is not modal. GUI thread only.
class QTransferFunctionEditor : public QDialog
{
    Q_OBJECT

public:
    explicit QTransferFunctionEditor(QWidget* parent = nullptr);
    ~QTransferFunctionEditor() override;

    GradientEditor* getGradientEditor() const;
    Ui_QTransferFunctionEditor* getUi() const { return m_Ui.get(); }

    /// Not owned; told the path of every file loaded.
    void setControllerTFTool(ControllerTransferFunctionTool* controller) { m_Controller = controller; }
    ControllerTransferFunctionTool* getControllerTFTool() const { return m_Controller; }

    /// Moves the dialog's top-left corner to `position` (global) the first
    /// time after construction or setFirstPositionState(false).
    void setGlobalPosition(QPoint position);
    void setFirstPositionState(bool positioned) { m_Positioned = positioned; }

    /// Sets the curves with the dialog's signals blocked: no table is emitted.
    void loadFromVectors(std::vector<float> red, std::vector<float> green, std::vector<float> blue,
                         std::vector<float> alpha);
    /// UTF-8 paths.
    bool saveFileFromModel(const std::string& path);
    bool loadFileFromModel(const std::string& path);
    /// Switches the grayscale lock off, records the path with the controller,
    /// loads the curves and emits onFileLoaded. A file that cannot be read or
    /// is not a whole transfer function is refused in a message box and
    /// nothing changes.
    bool loadFromFile(QString path);

    /// "Save TF": asks for a name and writes the curves; false when the user
    /// cancels or the file cannot be written (the user is told).
    bool saveWithDialog();
    /// "Load TF": asks for a file and loads it; false when the user cancels
    /// or the file is refused.
    bool loadWithDialog();

public slots:
    void on_m_cBGrayScale_clicked(bool checked);
    void on_m_pBSaveTFButton_clicked();
    void on_m_pBLoadTFButton_clicked();

signals:
    void onFileLoaded();
    void onGrayscaleModeActivated(bool state);
    void onHideEvent();
    void onShowEvent();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<Ui_QTransferFunctionEditor> m_Ui;
    bool m_Positioned = false;
    ControllerTransferFunctionTool* m_Controller = nullptr;
};
