/*
 * Builds the matrix that carries a glyph position onto its slice from a centring shift, a doubling
 * and a signed axis permutation chosen by view and order.
 */
#include "modules/visualization/submodules/dti/renderer/GlyphViewMatrices.h"

#include <glm/gtc/matrix_transform.hpp>

namespace GlyphViewMatrices
{
glm::mat4 rotation(int view, bool neurological)
{
    // For each output axis: the input axis it takes and its sign.
    struct Row
    {
        int axis;
        float sign;
    };
    // In each view, changing the order negates the first and third outputs and leaves the second,
    // so all six tables stay proper rotations with determinant +1.
    Row rows[3];
    switch (view)
    {
    case 0: // sagittal
        if (neurological)
            rows[0] = {1, -1}, rows[1] = {2, 1}, rows[2] = {0, -1};
        else
            rows[0] = {1, 1}, rows[1] = {2, 1}, rows[2] = {0, 1};
        break;
    case 1: // coronal
        if (neurological)
            rows[0] = {0, -1}, rows[1] = {2, 1}, rows[2] = {1, 1};
        else
            rows[0] = {0, 1}, rows[1] = {2, 1}, rows[2] = {1, -1};
        break;
    default: // axial
        if (neurological)
            rows[0] = {0, -1}, rows[1] = {1, -1}, rows[2] = {2, 1};
        else
            rows[0] = {0, 1}, rows[1] = {1, -1}, rows[2] = {2, -1};
        break;
    }
    glm::mat4 r(0.0f);
    // glm indexes the column first, so the sign lands in output row out: coronal neurological
    // turns (1, 2, 3) into (-1, 3, 2).
    for (int out = 0; out < 3; ++out)
        r[rows[out].axis][out] = rows[out].sign;
    r[3][3] = 1.0f;
    return r;
}

glm::mat4 scale()
{
    return glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
}

glm::mat4 centring(const float* s)
{
    return glm::translate(glm::mat4(1.0f), glm::vec3(-s[0] / 2.0f, -s[1] / 2.0f, -s[2] / 2.0f));
}

// The rightmost factor acts first: with s = 0.8, 0.6 is shifted to 0.2 and doubled to 0.4 before
// the axes change.
glm::mat4 pointMatrix(int view, bool neurological, const float* scaleFactors)
{
    return rotation(view, neurological) * scale() * centring(scaleFactors);
}
} // namespace GlyphViewMatrices
