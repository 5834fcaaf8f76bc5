/*
 * Holds the controller pointer for the panel; storing a new one does not by itself refresh what is
 * enabled.
 */
#include "acquisitions/filemanager/ToolFileReader.h"

ToolFileReader::ToolFileReader() : Tool<ControllerFileManagerToolTab>("ToolFileReader") {}

ToolFileReader::~ToolFileReader() = default;

void ToolFileReader::updateComponents()
{
    if (m_controller != nullptr)
        updateComponentsEnabled();
}

void ToolFileReader::updateController(ControllerFileManagerToolTab* controller)
{
    m_controller = controller;
}
