/*
 * Turns a list of short texts into point draws, one point per character, which the shader program
 * expands into quads textured from a font atlas. initialize fetches or builds the program and
 * atlas shared by a context group, then creates this renderer's own vertex array. The placement
 * methods work on the CPU alone: they store grid cells in each record and derive normalized device
 * coordinates from them, so render only uploads the characters and sets the uniforms. setGrid
 * derives the coordinates again through updateAllText. A failed atlas load leaves texture 0, which
 * switches drawing off.
 */
#include "renderer/text/felnTextRenderer.h"

#include "renderer/QManagementResource.h"
#include "renderer/felnManagementShader.h"

#include <QFile>
#include <QOpenGLContext>
#include <QString>

#include <iostream>
#include <map>

namespace
{
// Atlas layout: 16 cells across, each 25/192 of the height; sampling starts
// half a texel inside the cell.
constexpr float CELL_SIZE_S = 0.0625f;
constexpr float CELL_SIZE_T = 0.13020833f;
// This is 1/512, half a texel only when the atlas side is 256; an atlas of another size needs
// another value.
constexpr float CELL_OFFSET = 0.001953125f;
constexpr std::size_t BMP_HEADER_SIZE = 54;
// Larger atlases than any OpenGL implementation takes are refused early.
constexpr std::uint32_t MAX_BMP_SIDE = 16384;

// Joins four bytes, lowest first: 00 01 00 00 gives 256. The casts keep the shift by 24 out of a
// signed int's sign bit. The caller must make sure that at + 3 lies within the vector.
std::uint32_t read32(const std::vector<unsigned char>& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Keeps a text's size within what the 16-bit length field holds; without the cut, 65536 characters
// would be stored as length 0. operation is the calling method's name for the message.
std::string cutToMaximum(const std::string& text, const char* operation)
{
    if (text.size() <= felnTextRenderer::MAX_TEXT_LENGTH)
        return text;
    std::cerr << "felnTextRenderer::" << operation << " -> Text of " << text.size() << " characters cut to "
              << felnTextRenderer::MAX_TEXT_LENGTH << "!" << std::endl;
    return text.substr(0, felnTextRenderer::MAX_TEXT_LENGTH);
}
} // namespace

felnTextRenderer::felnTextRenderer() = default;

// The atlas and the program go with the last text renderer.
felnTextRenderer::~felnTextRenderer() = default;

struct felnTextRenderer::SharedResources
{
    std::unique_ptr<felnManagementShader> shader;
    GLTexture texture;
};

namespace
{
/// Per context share group (of the context current), only a weak reference:
/// the resources are deleted with the last text renderer of the group (one of
/// its contexts current), never at the end of the process.
template <class Resources>
std::weak_ptr<Resources>& sharedTextResources()
{
    // Each Resources type has its own map. The first lookup of a group inserts an empty weak_ptr,
    // whose lock gives null, so a missing entry and an expired one both lead to a rebuild.
    static std::map<const void*, std::weak_ptr<Resources>> resources;
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    return resources[context != nullptr ? static_cast<const void*>(context->shareGroup()) : nullptr];
}
} // namespace

void felnTextRenderer::initialize()
{
    if (m_Shared)
        return;
    m_Shared = sharedTextResources<SharedResources>().lock();
    if (!m_Shared)
    {
        auto shared = std::make_shared<SharedResources>();
        QManagementResource vertex, geometry, fragment;
        shared->shader = std::make_unique<felnManagementShader>();
        felnManagementShader& shader = *shared->shader;
        shader.setShader(vertex.compileResourceFileShader(QManagementResource::VERTEX, ":/text_vert"));
        shader.setShader(geometry.compileResourceFileShader(QManagementResource::GEOMETRY, ":/text_geom"));
        shader.setShader(fragment.compileResourceFileShader(QManagementResource::FRAGMENT, ":/text_frag"));
        shader.linking();
        // A link failure is reported; the atlas stays 0 and nothing is drawn.
        if (shader.binding())
        {
            // glUniform calls act on the bound program, so these constants are set between binding
            // and releasing; they stay in the program, and render need not repeat them.
            const GLuint program = shader.getProgram();
            glUniform2f(glGetUniformLocation(program, "CellSize"), CELL_SIZE_S, CELL_SIZE_T);
            glUniform2f(glGetUniformLocation(program, "CellOffset"), CELL_OFFSET, CELL_OFFSET);
            glUniform1i(glGetUniformLocation(program, "Sampler"), 0);
            shared->texture = loadBMPImage(":/text_bmp");
            shader.releasing();
        }
        // Stored even when linking or loading failed: while this renderer lives, others of the
        // group take over the same result and do not compile again.
        sharedTextResources<SharedResources>() = shared;
        m_Shared = shared;
    }
    m_Shader = m_Shared->shader.get();
    m_Program = m_Shader->getProgram();
    m_Texture = m_Shared->texture;
    if (m_Texture != 0)
    {
        // Vertex arrays are not shared between contexts, unlike programs and textures, so each
        // renderer makes its own.
        m_VertexArray = GLVertexArray::make();
        m_TextColorLocation = glGetUniformLocation(m_Program, "TextColor");
        m_RenderSizeLocation = glGetUniformLocation(m_Program, "RenderSize");
        m_RenderOriginLocation = glGetUniformLocation(m_Program, "RenderOrigin");
        m_CharacterLocation = glGetAttribLocation(m_Program, "Character");
    }
}

// Resolves a text index. The empty list is tested first because back() needs an element. The
// pointer is valid only until the next addText, which may move the records in memory.
felnTextRenderer::_text_info* felnTextRenderer::record(std::int16_t index)
{
    if (m_Texts.empty())
        return nullptr;
    if (index < 0)
        return &m_Texts.back();
    if (static_cast<std::size_t>(index) >= m_Texts.size())
        return nullptr;
    return &m_Texts[static_cast<std::size_t>(index)];
}

const felnTextRenderer::_text_info* felnTextRenderer::getTextInfo(std::int16_t index) const
{
    return const_cast<felnTextRenderer*>(this)->record(index);
}

void felnTextRenderer::setGrid(std::uint16_t columns, std::uint16_t rows)
{
    m_Columns = columns;
    m_Rows = rows;
    // A collapsed view (no columns or rows) places nothing anywhere.
    m_InverseColumns = columns > 0 ? 1.0f / static_cast<float>(columns) : 0.0f;
    m_InverseRows = rows > 0 ? 1.0f / static_cast<float>(rows) : 0.0f;
    // Every stored coordinate was scaled by the old inverses, so all must be derived again.
    updateAllText();
}

void felnTextRenderer::setDefaultSize(std::uint16_t height, std::uint16_t width)
{
    m_DefaultHeight = height;
    m_DefaultWidth = width;
}

void felnTextRenderer::addText(const std::string& text)
{
    _text_info info;
    info.text = cutToMaximum(text, "addText");
    info.length = static_cast<std::uint16_t>(info.text.size());
    m_Texts.push_back(std::move(info));
    // Index -1 is the record just appended. Sizing it also places it, since setTextSize ends in
    // setTextOrigin.
    setTextSize(m_DefaultHeight, m_DefaultWidth, -1);
}

void felnTextRenderer::changeText(const std::string& text, std::int16_t index)
{
    _text_info* info = record(index);
    if (info == nullptr)
        return;
    info->text = cutToMaximum(text, "changeText");
    info->length = static_cast<std::uint16_t>(info->text.size());
    // Only a right-aligned text starts at a column that depends on its length. The margin 0 is
    // also stored, so later grid changes use it.
    if (info->rightAligned)
        rightAligneText(index, 0);
}

void felnTextRenderer::setTextColor(float r, float g, float b, float a, std::int16_t index)
{
    _text_info* info = record(index);
    if (info == nullptr)
        return;
    info->color[0] = r;
    info->color[1] = g;
    info->color[2] = b;
    info->color[3] = a;
}

void felnTextRenderer::setTextSize(std::uint16_t height, std::uint16_t width, std::int16_t index)
{
    _text_info* info = record(index);
    if (info == nullptr)
        return;
    info->glyphHeight = height;
    info->glyphWidth = width;
    // Half a quad is width / columns, as normalized device coordinates span 2: a glyph 10 wide on
    // 800 columns is 0.025 wide and stores 0.0125.
    info->renderSize[0] = static_cast<float>(width) * m_InverseColumns;
    info->renderSize[1] = static_cast<float>(height) * m_InverseRows;
    setTextOrigin(info->originRow, info->originColumn, index);
}

void felnTextRenderer::setTextOrigin(std::uint16_t row, std::uint16_t column, std::int16_t index)
{
    _text_info* info = record(index);
    if (info == nullptr)
        return;
    info->originRow = row;
    info->originColumn = column;
    const float halfWidth = static_cast<float>(info->glyphWidth) * 0.5f;
    const float halfHeight = static_cast<float>(info->glyphHeight) * 0.5f;
    // Maps columns 0 to m_Columns onto -1 to 1: column 0 with glyph width 10 on 800 columns gives
    // 2 * 5 / 800 - 1 = -0.9875.
    info->renderOrigin[0] = 2.0f * (static_cast<float>(column) + halfWidth) * m_InverseColumns - 1.0f;
    // Rows count downwards while y points up, hence the subtraction: row 0 with glyph height 30 on
    // 600 rows gives 1 - 2 * 15 / 600 = 0.95.
    info->renderOrigin[1] = 1.0f - 2.0f * (static_cast<float>(row) + halfHeight) * m_InverseRows;
}

void felnTextRenderer::rightAligneText(std::int16_t index, std::uint16_t margin)
{
    _text_info* info = record(index);
    if (info == nullptr)
        return;
    info->rightAligned = true;
    info->rightMargin = margin;
    // Computed signed, so a text wider than the grid goes negative and is caught below instead of
    // wrapping: 12 characters of width 10 with margin 5 on 800 columns start at 675.
    const long column = static_cast<long>(m_Columns) - static_cast<long>(info->length) * info->glyphWidth - margin;
    setTextOrigin(info->originRow, static_cast<std::uint16_t>(column < 0 ? 0 : column), index);
}

void felnTextRenderer::updateAllText()
{
    for (std::size_t i = 0; i < m_Texts.size(); ++i)
    {
        const auto index = static_cast<std::int16_t>(i);
        setTextSize(m_Texts[i].glyphHeight, m_Texts[i].glyphWidth, index);
        if (m_Texts[i].rightAligned)
            rightAligneText(index, m_Texts[i].rightMargin);
    }
}

void felnTextRenderer::setTextBuffer(const char* data, std::uint16_t length)
{
    // The first upload creates the buffer and describes the attribute. That description is kept in
    // the bound vertex array, so render must bind its own before calling this; later uploads only
    // replace the bytes.
    if (m_VertexBuffer == 0)
    {
        m_VertexBuffer = GLBuffer::make();
        glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, length, data, GL_DYNAMIC_DRAW);
        if (m_CharacterLocation >= 0)
        {
            const auto location = static_cast<GLuint>(m_CharacterLocation);
            glEnableVertexAttribArray(location);
            glVertexAttribIPointer(location, 1, GL_UNSIGNED_BYTE, 0, nullptr);
        }
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, m_VertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, length, data, GL_DYNAMIC_DRAW);
}

void felnTextRenderer::render()
{
    if (m_Texture == 0 || !m_Shader)
        return;
    glBindVertexArray(m_VertexArray);
    m_Shader->binding();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_Texture);
    for (const _text_info& info : m_Texts)
    {
        setTextBuffer(info.text.c_str(), info.length);
        glUniform2f(m_RenderOriginLocation, info.renderOrigin[0], info.renderOrigin[1]);
        glUniform4f(m_TextColorLocation, info.color[0], info.color[1], info.color[2], info.color[3]);
        glUniform2f(m_RenderSizeLocation, info.renderSize[0], info.renderSize[1]);
        if (info.length > 0)
            glDrawArrays(GL_POINTS, 0, info.length);
    }
    m_Shader->releasing();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
}

std::unique_ptr<std::vector<unsigned char>> felnTextRenderer::loadResourceFile(const std::string& name)
{
    QFile file(QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly))
    {
        std::cerr << "felnTextRenderer::loadResourceFile -> Unable to open file: '" << name << "'!" << std::endl;
        return nullptr;
    }
    const QByteArray content = file.readAll();
    if (static_cast<std::size_t>(content.size()) <= BMP_HEADER_SIZE)
    {
        std::cerr << "felnTextRenderer::loadResourceFile -> Not a correct BMP file!" << std::endl;
        return nullptr;
    }
    return std::make_unique<std::vector<unsigned char>>(content.begin(), content.end());
}

bool felnTextRenderer::decodeBMP(const std::vector<unsigned char>& file, std::uint32_t& width,
                                 std::uint32_t& height, std::vector<unsigned char>& topRowFirst)
{
    // The size test comes first so that the header reads, up to byte 33, stay in range.
    if (file.size() <= BMP_HEADER_SIZE || file[0] != 'B' || file[1] != 'M' || read32(file, 30) != 0 ||
        read32(file, 28) != 24)
    {
        std::cerr << "felnTextRenderer::loadBMPImage -> Not a correct BMP file!" << std::endl;
        return false;
    }
    // A negative height (rows stored top first) reads as a huge value and is
    // refused with the sizes below.
    width = read32(file, 18);
    height = read32(file, 22);
    if (width == 0 || height == 0 || width > MAX_BMP_SIDE || height > MAX_BMP_SIDE)
    {
        std::cerr << "felnTextRenderer::loadBMPImage -> The BMP file has an unusable size of " << width << " x "
                  << static_cast<std::int32_t>(height) << " pixels!" << std::endl;
        return false;
    }
    // Stored rows are padded to a multiple of 4 bytes; the pixels start right
    // after the 54-byte header.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    // The last stored row may lack its padding: 5 x 2 pixels have rows of 15 bytes stored 16 apart
    // and need 54 + 16 + 15 = 85 bytes. The side limit above keeps these products within 32 bits.
    const std::size_t needed = BMP_HEADER_SIZE + stride * (height - 1) + rowBytes;
    if (file.size() < needed)
    {
        std::cerr << "felnTextRenderer::loadBMPImage -> The BMP file holds " << file.size() - BMP_HEADER_SIZE
                  << " bytes of pixels where its header needs " << needed - BMP_HEADER_SIZE << "!" << std::endl;
        return false;
    }
    topRowFirst.resize(rowBytes * height);
    for (std::uint32_t row = 0; row < height; ++row)
    {
        const unsigned char* stored = file.data() + BMP_HEADER_SIZE + stride * (height - 1 - row);
        std::copy(stored, stored + rowBytes, topRowFirst.begin() + static_cast<std::ptrdiff_t>(rowBytes * row));
    }
    return true;
}

GLTexture felnTextRenderer::loadBMPImage(const std::string& name)
{
    const std::unique_ptr<std::vector<unsigned char>> file = loadResourceFile(name);
    if (!file)
        return GLTexture();
    std::uint32_t width = 0, height = 0;
    std::vector<unsigned char> pixels;
    if (!decodeBMP(*file, width, height, pixels))
        return GLTexture();

    GLTexture texture = GLTexture::make();
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // The rows from decodeBMP have no padding; with an alignment of 4, rows of 15 bytes would be
    // read 16 apart. The old value is put back below because it is state of the whole context.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_BGR,
                 GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Level 0 is the only one uploaded, and the default minifying filter needs mipmaps, so without
    // this line the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}
