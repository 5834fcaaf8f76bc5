#pragma once

#include "renderer/GLObject.h"

#include <GL/glew.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class felnManagementShader;

/// Draws short single-line ASCII texts over an OpenGL view from the bitmap
/// font atlas ":/text_bmp". Each text goes to the GPU as one byte per
/// character; a geometry stage makes the textured quad of every character.
///
/// Positions and glyph sizes are in cells of a grid laid over the target area
/// (rows counted from the top edge, columns from the left edge); the caption
/// passes make the grid as large as the view in device pixels. Texts are
/// addressed by their position in the list (the text index): a negative index
/// means the last text, an index beyond the list means none, and the
/// operation then does nothing.
///
/// Neither blending nor the viewport is set here: both are the caller's.
/// GUI thread only; initialize, render and the destructor with the view's
/// context current (the destructor only if initialize ran).
class felnTextRenderer
{
public:
    /// One text and its placement.
    struct _text_info
    {
        std::string text;
        std::uint16_t length = 0;
        std::uint16_t originRow = 0;
        std::uint16_t originColumn = 0;
        std::uint16_t glyphHeight = 1;
        std::uint16_t glyphWidth = 1;
        std::uint16_t rightMargin = 0;
        float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float renderSize[2] = {0.0f, 0.0f};   ///< half a glyph quad, normalized device coordinates
        float renderOrigin[2] = {0.0f, 0.0f}; ///< centre of the first glyph quad, normalized device coordinates
        bool rightAligned = false;
    };

    /// Longest text kept; longer ones are cut, with a message.
    static constexpr std::size_t MAX_TEXT_LENGTH = 65535;

    felnTextRenderer();
    ~felnTextRenderer();

    felnTextRenderer(const felnTextRenderer&) = delete;
    felnTextRenderer& operator=(const felnTextRenderer&) = delete;

    /// Builds the program, loads the atlas and creates the vertex array. Once.
    void initialize();

    /// The grid laid over the target area; re-sizes and re-places every text.
    void setGrid(std::uint16_t columns, std::uint16_t rows);
    /// Glyph size of texts added later.
    void setDefaultSize(std::uint16_t height, std::uint16_t width);

    /// Appends a text at row 0, column 0, opaque white, with the default glyph size.
    void addText(const std::string& text);
    /// Replaces the text; a right-aligned text is right-aligned again with margin 0.
    void changeText(const std::string& text, std::int16_t index);
    void setTextColor(float r, float g, float b, float a, std::int16_t index);
    void setTextSize(std::uint16_t height, std::uint16_t width, std::int16_t index);
    void setTextOrigin(std::uint16_t row, std::uint16_t column, std::int16_t index);
    /// Puts the text's end `margin` columns away from the right edge, now and
    /// whenever the grid changes. A text wider than the grid starts at column 0.
    void rightAligneText(std::int16_t index, std::uint16_t margin);
    void updateAllText();

    /// The record, or null.
    const _text_info* getTextInfo(std::int16_t index) const;
    std::size_t getTextCount() const { return m_Texts.size(); }
    std::uint16_t getGridColumns() const { return m_Columns; }
    std::uint16_t getGridRows() const { return m_Rows; }
    /// The atlas texture; 0 while no atlas is loaded.
    GLuint getAtlasTexture() const { return m_Texture; }

    /// Draws every text in list order; nothing while no atlas is loaded.
    void render();
    /// Uploads the character codes of one text into the vertex buffer.
    void setTextBuffer(const char* data, std::uint16_t length);

    /// The whole content of a resource (or file), or null with a message.
    static std::unique_ptr<std::vector<unsigned char>> loadResourceFile(const std::string& name);
    /// Checks an uncompressed 24-bit BMP and returns its rows top row first,
    /// width x 3 bytes each (BGR). False, with a message, when the header is
    /// not one of such a BMP or the file is shorter than the header says.
    static bool decodeBMP(const std::vector<unsigned char>& file, std::uint32_t& width, std::uint32_t& height,
                          std::vector<unsigned char>& topRowFirst);
    /// A new 2D texture with the BMP, or 0 with a message.
    static GLTexture loadBMPImage(const std::string& name);

private:
    struct SharedResources;
    _text_info* record(std::int16_t index);

    GLuint m_Program = 0;
    GLVertexArray m_VertexArray;
    GLBuffer m_VertexBuffer;
    GLuint m_Texture = 0;
    GLint m_RenderSizeLocation = -1;
    GLint m_RenderOriginLocation = -1;
    GLint m_CharacterLocation = -1;
    GLint m_TextColorLocation = -1;
    std::uint16_t m_Rows = 4;
    std::uint16_t m_Columns = 4;
    std::uint16_t m_DefaultWidth = 1;
    std::uint16_t m_DefaultHeight = 1;
    float m_InverseColumns = 0.25f;
    float m_InverseRows = 0.25f;
    /// The program and the font atlas, one pair for every text renderer of
    /// the process (all views share one GL context group): they hold only
    /// constant uniforms and the atlas, and each draw sets the rest. The GL
    /// implementation keeps megabytes of compiled code per linked program.
    std::shared_ptr<SharedResources> m_Shared;
    felnManagementShader* m_Shader = nullptr;
    std::vector<_text_info> m_Texts;
};
