#pragma once

#include <QWidget>

#include "acquisitions/filemanager/ToolFileReader.h"

class QWidgetGDCMPreProcessFiles;

namespace Ui {
class QToolFileReader;
}

/// The "File" panel: load a DICOM file, import a DICOM folder through the
/// pre-processing dialog, reopen the imported series, load a NIfTI file.
class QToolFileReader : public QWidget, public ToolFileReader
{
    Q_OBJECT

public:
    explicit QToolFileReader(QWidget* parent = nullptr);
    ~QToolFileReader() override;

    void updateController(ControllerFileManagerToolTab* controller) override;
    /// The three load buttons follow the controller; the sorted-files button stays enabled.
    void updateComponentsEnabled() override;

    /// Null until first needed; a child of this panel.
    QWidgetGDCMPreProcessFiles* getPreProcessDialog() const { return m_preProcessDialog; }

private slots:
    void on_m_pushButtonOpenDicomFile_clicked();
    void on_m_pushButtonOpenDicomDirectory_clicked();
    void on_m_pushButtonSortedFiles_clicked();
    void on_m_pushButtonOpenNiftiFile_clicked();

private:
    QWidgetGDCMPreProcessFiles* preProcessDialog();

    Ui::QToolFileReader* ui;
    QWidgetGDCMPreProcessFiles* m_preProcessDialog = nullptr;
};
