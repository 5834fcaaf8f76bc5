/*
 * Wraps the curve editor in a dialog that loads, saves and positions it, and reports user actions
 * as signals. Files enter through loadFromFile(), whether the path comes from the model or from
 * the file dialog, and saving ends in the curve editor's saveToFile(). Curves from vectors are set
 * silently, while curves from a file are loaded with signals active. m_Controller may be null and
 * is only told the path of a loaded file.
 */
#include "modules/visualization/submodules/volume_renderer/transfer_function/QTransferFunctionEditor.h"
#include "shell/framework/SaveFileDialog.h"

#include "modules/visualization/submodules/volume_renderer/transfer_function/ControllerTransferFunctionTool.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/GradientEditor.h"
#include "modules/visualization/submodules/volume_renderer/transfer_function/TransferFunctionFile.h"
#include "ui_QTransferFunctionEditor.h"

#include <algorithm>

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalBlocker>

QTransferFunctionEditor::QTransferFunctionEditor(QWidget* parent)
    : QDialog(parent), m_Ui(std::make_unique<Ui_QTransferFunctionEditor>())
{
    m_Ui->setupUi(this);
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// only declares that class.
QTransferFunctionEditor::~QTransferFunctionEditor() = default;

GradientEditor* QTransferFunctionEditor::getGradientEditor() const
{
    return m_Ui->m_wGradientEditor;
}

void QTransferFunctionEditor::setGlobalPosition(QPoint position)
{
    if (m_Positioned)
        return;
    // The point is taken from the panel's button, which may be scrolled out
    // of the window's tool row: the dialog stays whole on the screen.
    const QScreen* screen = QGuiApplication::screenAt(position);
    // screenAt() gives null for a point that lies on no screen; the dialog's own screen is used
    // then.
    if (screen == nullptr)
        screen = this->screen();
    if (screen != nullptr)
    {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last column inside, hence the + 1. With columns 0 to 1919 and a
        // width of 400, a wish for 1700 becomes 1520. If the dialog is wider than the screen, the
        // outer max wins and its left edge stays visible.
        position.setX(std::max(area.left(), std::min(position.x(), area.right() + 1 - width())));
        position.setY(std::max(area.top(), std::min(position.y(), area.bottom() + 1 - height())));
    }
    move(position);
    m_Positioned = true;
}

// Because the curve editor's signals are blocked, a caller that wants the new table sent must
// trigger it afterwards, as the panel does with on_m_cBGrayScale_clicked().
void QTransferFunctionEditor::loadFromVectors(std::vector<float> red, std::vector<float> green,
                                              std::vector<float> blue, std::vector<float> alpha)
{
    GradientEditor* editor = getGradientEditor();
    const QSignalBlocker blocker(editor);
    editor->loadFromVectors(red, green, blue, alpha);
}

bool QTransferFunctionEditor::saveFileFromModel(const std::string& path)
{
    return getGradientEditor()->saveToFile(QString::fromUtf8(path.c_str()));
}

bool QTransferFunctionEditor::loadFileFromModel(const std::string& path)
{
    return loadFromFile(QString::fromUtf8(path.c_str()));
}

bool QTransferFunctionEditor::loadFromFile(QString path)
{
    // Read the whole file first: a file that is refused changes nothing,
    // neither the curves nor the grayscale and windowing switches.
    TransferFunctionFile::Curves curves;
    if (!getGradientEditor()->readFile(path, curves))
        return false;
    m_Ui->m_cBGrayScale->setChecked(false);
    // The lock goes off before the curves are loaded, as it would make green and blue follow red.
    on_m_cBGrayScale_clicked(false);
    if (m_Controller != nullptr)
        m_Controller->setFilePathLoaded(path.toUtf8().toStdString());
    getGradientEditor()->loadFromCurves(curves);
    // Comes last, so receivers find the new curves and the released lock in place.
    emit onFileLoaded();
    return true;
}

// Called by the checkbox and directly by code. The curve editor is switched first, so a receiver
// of the signal already sees its new state.
void QTransferFunctionEditor::on_m_cBGrayScale_clicked(bool checked)
{
    getGradientEditor()->setStateGrayScale(checked);
    emit onGrayscaleModeActivated(checked);
}

bool QTransferFunctionEditor::saveWithDialog()
{
    const QString name =
        askSaveFileName(this, QStringLiteral("Salvar Arquivo TransferFunction"), QString(),
                        QStringLiteral("Transferfunctions *.tff"), QStringLiteral("tff"), QFileDialog::DontUseNativeDialog);
    // An empty name means that the user cancelled.
    if (name.isEmpty())
        return false;
    return getGradientEditor()->saveToFile(name);
}

bool QTransferFunctionEditor::loadWithDialog()
{
    const QString name =
        QFileDialog::getOpenFileName(this, QStringLiteral("Abrir Arquivo TransferFunction"), QString(),
                                     QStringLiteral("Transferfunctions *.tff"), nullptr,
                                     QFileDialog::DontUseNativeDialog);
    if (name.isEmpty())
        return false;
    return loadFromFile(name);
}

void QTransferFunctionEditor::on_m_pBSaveTFButton_clicked()
{
    saveWithDialog();
}

void QTransferFunctionEditor::on_m_pBLoadTFButton_clicked()
{
    loadWithDialog();
}

void QTransferFunctionEditor::showEvent(QShowEvent*)
{
    emit onShowEvent();
}

// Runs however the dialog is hidden, by code or by the user closing it, so the panel needs no
// separate close signal.
void QTransferFunctionEditor::hideEvent(QHideEvent*)
{
    emit onHideEvent();
}
