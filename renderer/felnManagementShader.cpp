/*
 * Builds GLSL programs from attached stages and keeps the status of the last link, which decides
 * whether the program may be bound. setShader comes first, then linking or linkingForPass, then
 * binding and releasing around the draws. linkingForPass adds a message for the user to what
 * linking prints, and sharedForPass runs the whole chain for a pair of resources, holding the
 * result only weakly so that the passes own it.
 */
#include "renderer/felnManagementShader.h"

#include "renderer/QManagementResource.h"
#include "renderer/ShareGroupObjects.h"
#include "shell/framework/FailureReport.h"

#include <iostream>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace
{
void printProgramLog(GLuint program, const char* label)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length < 1)
        return;
    // GL counts the terminating zero in length, so a length of 1 is an empty log: written then
    // stays 0 and nothing is printed. The extra zeroed char keeps log.data() a terminated string
    // in any case.
    std::vector<char> log(static_cast<std::size_t>(length) + 1, '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(program, length, &written, log.data());
    if (written == 0 || log[0] == '\0')
        return;
    std::cerr << label << " Information " << std::endl << log.data() << std::endl;
}

std::string attachedResources(GLuint program)
{
    GLint count = 0;
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
    if (count < 1)
        return std::string();
    std::vector<GLuint> shaders(static_cast<std::size_t>(count));
    glGetAttachedShaders(program, count, nullptr, shaders.data());
    std::string text;
    for (GLuint shader : shaders)
    {
        const std::string name = QManagementResource::resourceNameOf(shader);
        if (!text.empty())
            text += ' ';
        // A stage without a known name is shown by its GL id: a stage named a and an unnamed
        // shader 7 give 'a' 'shader 7'.
        text += "'" + (name.empty() ? std::string("shader ") + std::to_string(shader) : name) + "'";
    }
    return text;
}
} // namespace

felnManagementShader::felnManagementShader() : m_Program(GLProgram::make()) {}

felnManagementShader::~felnManagementShader() = default;

void felnManagementShader::setShader(GLuint shader) { glAttachShader(m_Program, shader); }

bool felnManagementShader::linking()
{
    glLinkProgram(m_Program);
    // The status is stored at each link, so a program that linked before and now fails is refused
    // by binding().
    glGetProgramiv(m_Program, GL_LINK_STATUS, &m_LinkStatus);
    if (m_LinkStatus == GL_TRUE)
        return true;
    printProgramLog(m_Program, "Linking");
    std::cerr << "Failed to link shader program." << std::endl;
    const std::string stages = attachedResources(m_Program);
    if (!stages.empty())
        std::cerr << "Program stages: " << stages << std::endl;
    return false;
}

bool felnManagementShader::linkingForPass(const std::string& passName)
{
    if (linking())
        return true;
    FailureReport::report(passName + "::initialize",
                          "A view cannot draw: the shader program of " + passName + " (" + stageResources() +
                              ") failed to link.");
    return false;
}

std::shared_ptr<felnManagementShader> felnManagementShader::sharedForPass(const std::string& passName,
                                                                         const std::string& vertexResource,
                                                                         const std::string& fragmentResource)
{
    // Besides the share group, the key holds both resource names but not passName. Passes that ask
    // for the same pair get one program, and a link failure names the pass that asked first. The
    // weak_ptr lets the program go with its last holder.
    static std::map<std::pair<const void*, std::pair<std::string, std::string>>,
                    std::weak_ptr<felnManagementShader>>
        programs;
    return sharedInCurrentGroup(programs, std::make_pair(vertexResource, fragmentResource), [&] {
        auto program = std::make_shared<felnManagementShader>();
        QManagementResource vertex;
        QManagementResource fragment;
        program->setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, vertexResource));
        program->setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, fragmentResource));
        // One that does not link is kept as well: the passes of the group
        // draw nothing with it, and the user is told once.
        program->linkingForPass(passName);
        return program;
    });
}

std::string felnManagementShader::stageResources() const { return attachedResources(m_Program); }

bool felnManagementShader::binding()
{
    // m_LinkStatus is 0 until the first link, so a program not yet linked is refused too. On false
    // the caller must not draw, since whatever program was current before stays current.
    if (m_Program == 0 || m_LinkStatus != GL_TRUE)
        return false;
    glUseProgram(m_Program);
    return true;
}

void felnManagementShader::releasing() { glUseProgram(0); }
