#pragma once

#include <QWidget>

#include <memory>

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

    /// Whether a chosen file goes to the NIfTI load (".nii", ".hdr", ".img",
    /// in any case) rather than the DICOM file load.
    static bool isNiftiFileName(const QString& fileName);

public slots:
    /// The "File" menu's "Open File...": one file dialog; a NIfTI file goes
    /// to the NIfTI load, any other file to the DICOM file load.
    void openFile();
    /// The "File" menu's "Open Directory...": the DICOM folder import.
    void openDirectory();

private slots:
    void on_m_pushButtonOpenDicomFile_clicked();
    void on_m_pushButtonOpenDicomDirectory_clicked();
    void on_m_pushButtonSortedFiles_clicked();
    void on_m_pushButtonOpenNiftiFile_clicked();

private:
    QWidgetGDCMPreProcessFiles* preProcessDialog();
    void loadFile(bool nifti, const QString& file);
    /// The load's alert; a failure to show it (out of memory again) goes on
    /// to the application object.
    void showFailure(const char* messageStart, const std::string& path, const std::string& reason);

    std::unique_ptr<Ui::QToolFileReader> ui;
    QWidgetGDCMPreProcessFiles* m_preProcessDialog = nullptr;
};
