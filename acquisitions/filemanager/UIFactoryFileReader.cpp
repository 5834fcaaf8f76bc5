/*
 * Turns a tool class name into a new panel under the factory's parent widget, or null for a name
 * it does not know.
 */
#include "acquisitions/filemanager/UIFactoryFileReader.h"

#include "acquisitions/filemanager/QToolFileReader.h"

UIFactoryFileReader::UIFactoryFileReader() : UIFactoryQt("UIFactoryFileReader") {}

UIFactoryFileReader::~UIFactoryFileReader() = default;

ToolBase* UIFactoryFileReader::createTool(std::string toolClassName)
{
    if (toolClassName != "ToolFileReader")
        return nullptr;
    return new QToolFileReader(getParentWidget());
}
