/*
 * Turns button clicks and menu actions into a chosen path and passes it to the controller, or to
 * the pre-processing dialog for a folder. The button slots are connected by their names when
 * setupUi runs, so renaming a button or a slot breaks the link. Single files go through loadFile,
 * which converts the path to UTF-8; exceptions from a file load or a folder import end in
 * showFailure. The controller arrives after construction, so the file and folder paths check it
 * for null first.
 */
#include "acquisitions/filemanager/QToolFileReader.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "acquisitions/preprocessing/QWidgetGDCMPreProcessFiles.h"
#include "ui_QToolFileReader.h"

static void initFileManagerResources()
{
    Q_INIT_RESOURCE(filemanager);
}

QToolFileReader::QToolFileReader(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::QToolFileReader>())
{
    // Registered before setupUi, so that whatever the form takes from these resources can be
    // found.
    initFileManagerResources();
    ui->setupUi(this);
}

QToolFileReader::~QToolFileReader() = default;

QWidgetGDCMPreProcessFiles* QToolFileReader::preProcessDialog()
{
    // Created once and then reused. The controller may still be null here; updateController passes
    // on a later one.
    if (m_preProcessDialog == nullptr) {
        m_preProcessDialog = new QWidgetGDCMPreProcessFiles(this);
        m_preProcessDialog->setController(getController());
    }
    return m_preProcessDialog;
}

void QToolFileReader::updateController(ControllerFileManagerToolTab* controller)
{
    ToolFileReader::updateController(controller);
    // Going through preProcessDialog() means that the first controller update already creates the
    // dialog.
    preProcessDialog()->setController(controller);
}

void QToolFileReader::updateComponentsEnabled()
{
    const bool enabled = getController() != nullptr && getController()->isFileReaderEnabled();
    ui->m_pushButtonOpenDicomFile->setEnabled(enabled);
    ui->m_pushButtonOpenDicomDirectory->setEnabled(enabled);
    ui->m_pushButtonOpenNiftiFile->setEnabled(enabled);
}

bool QToolFileReader::isNiftiFileName(const QString& fileName)
{
    // A compressed NIfTI name (".nii.gz") goes to the NIfTI reader too, which
    // says that such files are not read and how to open them.
    QString name = QFileInfo(fileName).fileName().toLower();
    // Only the last three characters go, so "Scan.NII.GZ" becomes "scan.nii" and matches, while
    // "notes.gz" becomes "notes" and does not.
    if (name.endsWith(".gz"))
        name.chop(3);
    return name.endsWith(".nii") || name.endsWith(".hdr") || name.endsWith(".img");
}

void QToolFileReader::loadFile(bool nifti, const QString& file)
{
    // The path is empty when the user cancelled the file dialog.
    if (file.isEmpty() || getController() == nullptr)
        return;
    const std::string path = file.toUtf8().toStdString();
    const char* const messageStart = nifti ? "The NIfTI file " : "The DICOM file ";
    try {
        // std::bad_alloc derives from std::exception, so its handler has to stay first or the
        // memory message would never be shown.
        if (nifti)
            getController()->loadNiftiFile(path);
        else
            getController()->loadDicomFile(path);
    } catch (const std::bad_alloc&) {
        // The unwinding has given back what the load held by now.
        showFailure(messageStart, path, "Not enough memory to open the file.");
    } catch (const std::exception& e) {
        showFailure(messageStart, path, e.what());
    }
}

void QToolFileReader::showFailure(const char* messageStart, const std::string& path, const std::string& reason)
{
    try {
        std::cerr << "QToolFileReader -->> " << reason << std::endl;
        // No null check here: both callers have tested the controller before entering their try
        // block.
        getController()->showLoadFailure(messageStart, path, reason);
    } catch (const std::exception& e) {
        // Not even the message could be built: the application object
        // reports what it can.
        std::cerr << "QToolFileReader -->> " << e.what() << std::endl;
        // Callers run this inside a catch handler, and the handlers beside it do not catch what is
        // thrown there, so the exception leaves the slot.
        throw;
    }
}

void QToolFileReader::on_m_pushButtonOpenDicomFile_clicked()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Open File"), QDir::currentPath(), tr("Any (*)"),
                                                      nullptr, QFileDialog::DontUseNativeDialog);
    loadFile(false, file);
}

void QToolFileReader::on_m_pushButtonOpenDicomDirectory_clicked()
{
    openDirectory();
}

void QToolFileReader::openDirectory()
{
    if (getController() == nullptr)
        return;
    QWidgetGDCMPreProcessFiles* dialog = preProcessDialog();
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Open Directory"), QDir::currentPath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks | QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty())
        return;
    // The import reports through the same alert as a file load, but the path named is the folder
    // the user chose.
    try {
        dialog->checkAndProcessDirectory(folder);
    } catch (const std::bad_alloc&) {
        showFailure("The DICOM folder ", folder.toUtf8().toStdString(), "Not enough memory to open the folder.");
    } catch (const std::exception& e) {
        showFailure("The DICOM folder ", folder.toUtf8().toStdString(), e.what());
    }
}

void QToolFileReader::openFile()
{
    if (getController() == nullptr)
        return;
    const QString file = QFileDialog::getOpenFileName(
        this, tr("Open File"), QDir::currentPath(),
        tr("Any (*);;NIfTI (*.nii *.hdr *.img)"), nullptr,
        QFileDialog::DontUseNativeDialog);
    // The name alone decides, not the filter picked in the dialog: "brain.img" goes to the NIfTI
    // load, "IM0001" to the DICOM one.
    loadFile(isNiftiFileName(file), file);
}

void QToolFileReader::on_m_pushButtonSortedFiles_clicked()
{
    // Shows the dialog without starting an import, and works without a controller.
    preProcessDialog()->show();
}

void QToolFileReader::on_m_pushButtonOpenNiftiFile_clicked()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Open File"), QDir::currentPath());
    // The button decides here, so a file of any name goes to the NIfTI load.
    loadFile(true, file);
}
