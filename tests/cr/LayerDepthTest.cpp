// The depth the peeling page shows for a layer against the layer's own
// distance below the scalp of a generated head, measured with the head's
// geometry (the exact distance to its ellipsoidal outer surface), on the
// three paths: the shrinking-sphere surface, the temporal stack and a
// surface painted over the head (the caster's front depth found on the CPU).
#include "tests/cr/CRPaintFixtures.h"
#include "tests/cr/CRPhantoms.h"

#include "modules/visualization/submodules/CR/model/ModelCR.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <memory>

namespace
{

/// A head of 1 mm voxels large enough for 45 mm of layers: semi-axes 70, 80
/// and 84 mm (the flattest curvature radius 58 mm, deeper than the stack),
/// 5 mm of scalp, the neck through the bottom face.
struct BigHead
{
    static constexpr int DX = 152, DY = 172, DZ = 150;
    crtest::HeadPhantom head;
    std::unique_ptr<felnAcquisition> volume;
    CRVolumeGeometry g;

    BigHead()
    {
        head.centre[0] = DX / 2.0f;
        head.centre[1] = DY / 2.0f;
        head.centre[2] = 0.42f * DZ;
        head.axes[0] = 70.0f;
        head.axes[1] = 80.0f;
        head.axes[2] = 84.0f;
        volume = crtest::makeVolume(DX, DY, DZ, 1.0, 1.0, 1.0, head);
        g = CRVolume(volume.get()).geometry();
    }

    /// Mean distance below the scalp of the points of a layer slot (view coordinates).
    double meanDepth(const std::vector<float>& slot) const
    {
        double sum = 0.0;
        for (std::size_t i = 0; i + 2 < slot.size(); i += 3)
        {
            float physical[3];
            g.toPhysical(&slot[i], physical);
            sum += head.distanceBelowScalp(physical[0], physical[1], physical[2]);
        }
        return sum / double(slot.size() / 3);
    }
};

const BigHead& bigHead()
{
    static const BigHead head;
    return head;
}

/// A model over the head's volume.
std::unique_ptr<ModelCR> modelOf(const BigHead& h)
{
    auto model = std::make_unique<ModelCR>();
    model->setACQ(h.volume.get());
    const unsigned short dims[3] = {BigHead::DX, BigHead::DY, BigHead::DZ};
    model->setDIM(dims);
    return model;
}

/// A surface painted from above over the top of the head with a raised
/// noise threshold, as a stroke leaves it.
std::shared_ptr<felnHalfMesh> paintedTop(const BigHead& h)
{
    const crtest::PaintView view(h.g, glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(1.0f, 0.0f, 0.0f)));
    const crtest::CpuCaster caster{view, reinterpret_cast<const std::uint16_t*>(h.volume->getImageBuffer()), 300.0f};
    crpainting::PaintMask mask = crtest::bandMask(view.zip.width, 110.0f, 200.0f, 290.0f, 200.0f, 70.0f);
    auto mesh = std::make_shared<felnHalfMesh>();
    const int faces = crpainting::buildGridMesh(*mesh, mask, crpainting::gridStep(view.viewport().w), caster,
                                                [&](int x, int y, float d) { return view.unproject(x, y, d); });
    EXPECT_GT(faces, 50);
    mesh->setBoundary();
    crpainting::laplacianSmooth(*mesh, 2);
    mesh->computeNormals();
    return mesh;
}

TEST(LayerDepth, TheDepthShownIsTheLayersDistanceBelowTheScalp)
{
    const BigHead& h = bigHead();
    struct Path
    {
        const char* name;
        int path; // 0 shrinking sphere, 1 temporal, 2 painted
    };
    for (const Path& path : {Path{"semi-automatic", 0}, Path{"temporal", 1}, Path{"painted", 2}})
    {
        SCOPED_TRACE(path.name);
        auto model = modelOf(h);
        if (path.path == 2)
        {
            model->setMesh(paintedTop(h));
        }
        else
        {
            model->setSlice(20);
            model->createSemiCRMesh(300);
        }
        if (path.path == 1)
        {
            float right[3], left[3];
            crtest::eyeCorners(h.g, h.head.centre, 76.0f, right, left);
            model->setRightTemporalPoint(right);
            model->setLeftTemporalPoint(left);
            model->computeTemporalCrop(0);
        }
        else
        {
            model->computeSemiAutomaticCrop(0);
        }
        ASSERT_EQ(model->getMaxSliceDepth(), 91); // 45 mm in steps of 0.5 mm
        for (int layer : {1, 13, 90})
        {
            SCOPED_TRACE(layer);
            model->setSlideDepth(layer);
            const double measured = h.meanDepth(model->getMeshDisplaced()[layer]);
            EXPECT_NEAR(model->getCropDistance(), measured, 0.5) << "mm below the scalp";
            // Typed back, the depth shown selects the same layer.
            model->setCropDistance(model->getCropDistance());
            EXPECT_EQ(model->getSlideDepth(), layer);
        }
        // One step between layers, the depth growing with the layer.
        EXPECT_NEAR(model->getLayerDepth(13) - model->getLayerDepth(1), 12 * 0.5f, 0.05f);
        model->setSlideDepth(0);
        EXPECT_EQ(model->getCropDistance(), 0.0f) << "layer 0 peels nothing";
    }
}

} // namespace
