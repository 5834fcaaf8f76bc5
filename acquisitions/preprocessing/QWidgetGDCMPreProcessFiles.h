#pragma once

#include <QDialog>
#include <QDir>
#include <QModelIndex>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include <gdcmTag.h>

class ControllerFileManagerToolTab;
class GDCMPreProcessFiles;
class QTableWidget;

namespace Ui {
class QWidgetGDCMPreProcessFiles;
}

/// Groups the DICOM files of chosen folders into series, lists them, copies
/// each series into its own sub-folder of a work folder, and loads the series
/// the user picks ("Open Image") through the file controller.
///
/// The work folder is a folder of the dialog's own: "TempFolder" inside the
/// first chosen folder, or "TempFolder_2", "TempFolder_3", ... when that name
/// is taken, so nothing the user already had is ever written into or deleted.
/// It is left out of every listing. Series folder names keep only letters,
/// digits, '.', '_' and '-', and are checked to stay inside the work folder.
/// Files of one series that share a name get distinct names in the copy;
/// failed copies are written to standard error and kept in failedCopies().
class QWidgetGDCMPreProcessFiles : public QDialog
{
    Q_OBJECT

public:
    explicit QWidgetGDCMPreProcessFiles(QWidget* parent = nullptr);
    /// Asks whether to keep the work folder, then deletes the form.
    ~QWidgetGDCMPreProcessFiles() override;

    void setController(ControllerFileManagerToolTab* controller);
    /// Adds a folder's series to the table and the work folder, then shows the dialog.
    void checkAndProcessDirectory(QString directory);

    QString getTempFolderPath() const { return m_tempFolderPath; }
    bool isTempFolderSet() const { return m_tempFolderSet; }
    /// Per table row, the folder (or the one file) that "Open Image" loads.
    const std::vector<std::string>& getSeriesPaths() const { return m_seriesPaths; }
    QTableWidget* getTableWidget() const { return m_tableWidget; }
    int getSelectedRow() const { return m_selectedRow; }
    /// "source -> target" of every copy that failed since the dialog was made.
    const QStringList& failedCopies() const { return m_failedCopies; }

    /// The series folder name of a seven-entry row with row number `rowNumber`
    /// (row number, Study Instance UID, Image Type and Rows, cleaned).
    static QString seriesFolderName(const std::vector<std::string>& row, int rowNumber);

public slots:
    void askWhenClosing();

private slots:
    void on_m_pushButtonOpenImage_clicked();
    void on_m_tableWidgetData_clicked(QModelIndex const& index);
    void on_m_pushButtonCancel_clicked();
    void on_m_pushButtonDeleteTempFiles_clicked();

private:
    using Rows = std::vector<std::vector<std::string>>;

    void setPath(QString path);
    void setNewPath(QString const& path);
    bool isDirectory() const;
    static QString appendPath(QString const& path, QString const& name);
    void settingUITable();
    void addingHeaders(QStringList headers);
    static Rows eraseColumnForTable(Rows rows, int index);
    /// The seven-entry rows shown and used for folder names.
    Rows tableRows() const;
    void fillTable(Rows const& rows);
    void createTempFiles();
    void fillTemfiles(QDir dir, Rows const& rows);
    void processFilesInDirectory();
    void openImageSelectedFronPath();
    void removeCurrentTempFilesDirectory();
    /// A work-folder path inside `directory` that does not exist yet.
    static QString freshTempFolderPath(QString const& directory);

    Ui::QWidgetGDCMPreProcessFiles* ui;
    QString m_path;
    GDCMPreProcessFiles* m_gdcmPreProcessFiles;
    QString m_newPath;
    std::vector<gdcm::Tag> m_tags;
    QStringList m_headers;
    Rows m_mainData;
    int m_selectedRow = -1;
    bool m_tempFolderSet = false;
    std::vector<std::string> m_seriesPaths;
    QString m_tempFolderPath;
    QTableWidget* m_tableWidget;
    ControllerFileManagerToolTab* m_controller = nullptr; // not owned
    QStringList m_failedCopies;
};
