/*
 * Shows the "Misc." page and forwards its button to the current controller, which may be null.
 */
#include "shell/modules/misc/QTabMisc.h"

#include "ui_QTabMisc.h"

static void initMiscResources()
{
    // Kept in a function outside any namespace, as Qt requires for this macro.
    Q_INIT_RESOURCE(misc);
}

QTabMisc::QTabMisc(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::QTabMisc>())
{
    // Resources are registered first so that the form can load them during setupUi.
    initMiscResources();
    ui->setupUi(this);
    if (objectName().isEmpty())
        setObjectName("QTabMisc");
}

QTabMisc::~QTabMisc() = default;

void QTabMisc::updateController(IToolTabMiscController* controller)
{
    m_controller = controller;
}

void QTabMisc::updateComponents()
{
    ui->m_pushButtonSaveImage->setEnabled(m_controller != nullptr && m_controller->isUIEnabled());
}

void QTabMisc::on_m_pushButtonSaveImage_clicked()
{
    if (m_controller != nullptr)
        m_controller->saveImage();
}
