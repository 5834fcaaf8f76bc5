#pragma once

#include <QDialog>
#include <QDir>
#include <QModelIndex>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <utility>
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
/// Each chosen folder gets a work folder of the dialog's own: "TempFolder"
/// inside it, or "TempFolder_2", "TempFolder_3", ... when that name is taken,
/// so nothing the user already had is ever written into or deleted. When the
/// chosen folder cannot be written to (read-only media) its work folder is a
/// new folder under the user's temporary location. Choosing the same folder
/// again reuses its work folder. Work folders are left out of every listing:
/// this dialog's own, and those an earlier run left behind (a program killed
/// before its close question), known by the marker file every work folder
/// holds, or, for folders made before the marker, by their name ("TempFolder"
/// or "TempFolder_<n>") and their content (only series folders "<n>_...").
/// Series folder names keep only letters, digits, '.', '_' and '-', and are
/// checked to stay inside their work folder. Files of one series that share a
/// name get distinct names in the copy; failed copies are written to standard
/// error and kept in failedCopies(). A series whose copy is incomplete, or
/// that has no work folder, is not loaded: "Open Image" says why.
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

    /// The work folder of the folder added last ("" before any).
    QString getTempFolderPath() const { return m_tempFolderPath; }
    /// Every work folder this dialog made, in the order of their folders.
    QStringList getWorkFolderPaths() const;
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
    /// The rows shown and used for folder names: the seven entries, then
    /// Echo Numbers.
    Rows tableRows() const;
    void fillTable(Rows const& rows);
    /// " (echo n)" for a row whose series was split by its echoes, else "".
    QString echoOfSplitSeries(int row) const;
    void createTempFiles();
    /// Copies the series of every row into its folder's work folder.
    void fillTemfiles(Rows const& rows);
    void processFilesInDirectory();
    void openImageSelectedFronPath();
    void removeCurrentTempFilesDirectory();
    /// A work-folder path inside `directory` that does not exist yet.
    static QString freshTempFolderPath(QString const& directory);
    /// The work folder of `directory`, made on first use: index into
    /// m_workFolders. Its path is empty when no folder could be made.
    std::size_t workFolderFor(QString const& directory);
    bool isInsideAWorkFolder(QString const& path) const;
    /// Whether `folder` is a work folder some run of the program made.
    static bool isAWorkFolder(QString const& folder);
    /// Tells the user why "Open Image" loads nothing.
    void showOpenProblem(QString const& text);
    /// Gives every row the folder it was found in as its tool tip.
    void showRowFolders();

    struct WorkFolder
    {
        /// The chosen folder, links resolved.
        QString chosen;
        /// The work folder; empty when none could be made.
        QString path;
        /// Why there is none.
        QString problem;
    };

    std::unique_ptr<Ui::QWidgetGDCMPreProcessFiles> ui;
    QString m_path;
    std::unique_ptr<GDCMPreProcessFiles> m_gdcmPreProcessFiles;
    QString m_newPath;
    std::vector<gdcm::Tag> m_tags;
    QStringList m_headers;
    Rows m_mainData;
    int m_selectedRow = -1;
    bool m_tempFolderSet = false;
    std::vector<std::string> m_seriesPaths;
    /// Per table row, why its series cannot be opened ("" when it can).
    std::vector<QString> m_seriesProblems;
    /// Per table row, each copy made (and its series folder) with the file
    /// (and the chosen folder) it stands for, for the load's messages.
    std::vector<std::vector<std::pair<std::string, std::string>>> m_seriesCopies;
    QString m_tempFolderPath;
    std::vector<WorkFolder> m_workFolders;
    /// Per row of m_mainData, the index of its work folder.
    std::vector<std::size_t> m_rowWorkFolders;
    QTableWidget* m_tableWidget;
    ControllerFileManagerToolTab* m_controller = nullptr; // not owned
    QStringList m_failedCopies;
};
