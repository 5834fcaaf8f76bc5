/*
 * Reads a shader stage's text from a Qt resource, compiles it, and returns the shader object's id
 * or ends the process. Each compile also records the id's resource name in a map shared by the
 * loaders, which resourceNameOf reads later. The source and stage name of the last compile stay in
 * the loader for printSourceCode. A resource that cannot be opened still reaches the compiler, as
 * empty text.
 */
#include "renderer/QManagementResource.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <iostream>
#include <map>
#include <vector>

namespace
{
// Shader object id -> resource name of its last compile. GUI thread only.
std::map<GLuint, std::string>& compiledResources()
{
    // Entries are not erased when a shader object is deleted; if GL hands the id out again, the
    // next compile overwrites the name.
    static std::map<GLuint, std::string> names;
    return names;
}
} // namespace

std::string QManagementResource::resourceNameOf(GLuint shader)
{
    const auto& names = compiledResources();
    const auto it = names.find(shader);
    return it == names.end() ? std::string() : it->second;
}

QManagementResource::~QManagementResource() = default;

const char* QManagementResource::stageName(TypeOfShader stage)
{
    switch (stage)
    {
    case VERTEX:
        return "vertex";
    case FRAGMENT:
        return "fragment";
    case GEOMETRY:
        return "geometry";
    case TESS_CONTROL:
        return "tessControl";
    case TESS_EVALUATION:
        return "tessEvaluation";
    case COMPUTE:
        return "compute";
    }
    return "";
}

std::string QManagementResource::readResource(const std::string& resourceName)
{
    QFile file(QString::fromStdString(resourceName));
    if (!file.open(QIODevice::ReadOnly))
    {
        std::cerr << "Unable to open file: '" << resourceName << "'" << std::endl;
        return std::string();
    }
    QByteArray bytes = file.readAll();
    file.close();
    // GL later reads the text up to its first zero, so "ab\0cd" is cut to "ab" here and the stored
    // source matches what is compiled.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes).toUtf8().toStdString();
}

GLuint QManagementResource::compileResourceFileShader(TypeOfShader stage, std::string resourceName)
{
    m_ResourceName = std::move(resourceName);
    m_Source = readResource(m_ResourceName);
    m_StageName = stageName(stage);

    m_Shader = GLShader::make(static_cast<GLenum>(stage));
    const char* text = m_Source.c_str();
    compiledResources()[m_Shader] = m_ResourceName;
    glShaderSource(m_Shader, 1, &text, nullptr);
    glCompileShader(m_Shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(m_Shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
    {
        std::cout << std::endl;
        return m_Shader;
    }

    std::cerr << "Failed to compile " << m_StageName << " shader - Filename: " << m_ResourceName << std::endl;
    GLint logLength = 0;
    glGetShaderiv(m_Shader, GL_INFO_LOG_LENGTH, &logLength);
    // One byte more than reported and zero-filled: a log length of 0 still gives a printable empty
    // string.
    std::vector<char> log(static_cast<std::size_t>(logLength > 0 ? logLength : 0) + 1, '\0');
    glGetShaderInfoLog(m_Shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    std::cerr << "Shader compilation failed: " << log.data() << std::endl;
    std::cerr << "Source: " << std::endl << m_Source << std::endl;
    std::exit(1);
}

void QManagementResource::printSourceCode()
{
    std::cout << "\n***Printing source " << m_StageName << " shader***\n" << m_Source << "\n" << std::endl;
}
