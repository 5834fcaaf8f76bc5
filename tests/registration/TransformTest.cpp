/*
 * Checks the rigid transform and its restricted kinds: mapping of points, the 4 x 4 matrix,
 * exchange of parameters, configuration and printed text. Most tests set a centre or a
 * pre-alignment first and the parameters last, because setting the parameters is what rebuilds the
 * matrices. The full rigid vector runs dx, dy, thetaz, dz, thetax, thetay, with angles in degrees,
 * while the restricted kinds take shorter vectors in orders of their own. Expected matrices often
 * come from a second, full rigid transform given the same six values.
 */
#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/transformations/RigidTransform.h"
#include "modules/visualization/submodules/registration/transformations/TransformFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace
{
// Row by row, so the translation sits at indices 3, 7 and 11.
std::vector<double> identityPreAlignment() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Swallows the matrix that the setter prints. The pre-alignment does not reach the mapping until
// setParameters is called, so callers do that next.
void setPreAlignment(Transform& transform, std::vector<double> values)
{
    CaptureStdout();
    transform.setPreAlignParameters(values);
    GetCapturedStdout();
}

std::vector<double> forwardOf(const Transform& t)
{
    std::vector<double> m;
    t.getInternalParameters(m);
    return m;
}
} // namespace

TEST(RigidTransform, ZeroParametersAreTheIdentityWhateverTheCentre)
{
    RigidTransform t;
    t.setTransformCenter(10, -20, 5);
    t.setParameters({0, 0, 0, 0, 0, 0});
    // Compared exactly, without a tolerance: a centre away from the origin must leave no rounding
    // residue in the translation column.
    EXPECT_EQ(forwardOf(t), identityPreAlignment());
    double X, Y, Z;
    t.inverseMapper(3, 4, 5, X, Y, Z);
    EXPECT_DOUBLE_EQ(X, 3);
    EXPECT_DOUBLE_EQ(Y, 4);
    EXPECT_DOUBLE_EQ(Z, 5);
}

TEST(RigidTransform, NinetyDegreesAboutZTurnsXIntoYAboutTheCentre)
{
    RigidTransform t;
    t.setTransformCenter(10, 20, 30);
    t.setParameters({0, 0, 90, 0, 0, 0});
    double X, Y, Z;
    // The point lies (1, 0, 0) from the centre; a quarter turn makes that (0, 1, 0), hence (10,
    // 21, 30). The tolerance is needed because the cosine of 90 degrees is not exactly zero in
    // floating point.
    t.forwardMapper(11, 20, 30, X, Y, Z);
    EXPECT_NEAR(X, 10, 1e-12);
    EXPECT_NEAR(Y, 21, 1e-12);
    EXPECT_NEAR(Z, 30, 1e-12);
    // About x (thetax, parameter 5): y goes to z; about y (thetay, parameter 6): z goes to x.
    t.setParameters({0, 0, 0, 0, 90, 0});
    // Offset (0, 1, 0) becomes (0, 0, 1), giving (10, 20, 31).
    t.forwardMapper(10, 21, 30, X, Y, Z);
    EXPECT_NEAR(Y, 20, 1e-12);
    EXPECT_NEAR(Z, 31, 1e-12);
    t.setParameters({0, 0, 0, 0, 0, 90});
    // Offset (0, 0, 1) becomes (1, 0, 0), giving (11, 20, 30).
    t.forwardMapper(10, 20, 31, X, Y, Z);
    EXPECT_NEAR(X, 11, 1e-12);
    EXPECT_NEAR(Z, 30, 1e-12);
}

TEST(RigidTransform, ForwardTimesInverseIsTheIdentity)
{
    RigidTransform t;
    t.setTransformCenter(64, 60, 40);
    // A rotation with a translation as pre-alignment, as the driver gives.
    const double c = std::cos(0.3), s = std::sin(0.3);
    // Given before the parameters, so that the matrices built by setParameters contain both the
    // pre-alignment and the six values.
    setPreAlignment(t, {c, -s, 0, 5, s, c, 0, -7, 0, 0, 1, 2, 0, 0, 0, 1});
    t.setParameters({1.5, -2.5, 7, 3, -4, 11});
    const double points[3][3] = {{0, 0, 0}, {10, -30, 7}, {128, 128, 90}};
    for (const auto& p : points)
    {
        double q[3], back[3];
        t.forwardMapper(p[0], p[1], p[2], q[0], q[1], q[2]);
        // The forward result is fed straight back, so the check covers the order in which centre,
        // rotation and pre-alignment are undone, not only each part alone.
        t.inverseMapper(q[0], q[1], q[2], back[0], back[1], back[2]);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(back[a], p[a], 1e-10);
    }
}

TEST(RigidTransform, PreAlignmentAloneIsTheForwardMatrix)
{
    RigidTransform t;
    t.setTransformCenter(30, 40, 50);
    // A quarter turn about z with translation (12, -3, 8). With zero parameters, moving to the
    // centre and back must cancel, otherwise 30, 40, 50 would show up in the translation column.
    const std::vector<double> pre = {0, -1, 0, 12, 1, 0, 0, -3, 0, 0, 1, 8, 0, 0, 0, 1};
    setPreAlignment(t, pre);
    t.setParameters({0, 0, 0, 0, 0, 0});
    const std::vector<double> m = forwardOf(t);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], pre[i], 1e-12) << i;
}

TEST(RigidTransform, InternalParametersGiveBackTheSixValues)
{
    RigidTransform source;
    source.setTransformCenter(20, -10, 5);
    source.setParameters({2, 3, 23, -4, 11, -7});
    std::vector<double> m = forwardOf(source);
    RigidTransform target;
    // The centre must equal the source's: the matrix holds only the combined translation, so
    // another centre would split it into different dx, dy and dz.
    target.setTransformCenter(20, -10, 5);
    target.setInternalParameters(m);
    const std::vector<double> expected = {2, 3, 23, -4, 11, -7};
    const std::vector<double> got = target.getParameters();
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-10) << i;
    // Fewer than 16 values change nothing.
    std::vector<double> shortList(12, 0.0);
    target.setInternalParameters(shortList);
    // Index 2 is thetaz. Had the twelve zeros been accepted, the 23 degrees would be gone.
    EXPECT_NEAR(target.getParameters()[2], 23, 1e-10);
}

TEST(RigidTransform, KindsExchangeTheirParametersInTheirOwnOrder)
{
    // One kind with a vector in its own order and the six fields expected afterwards. For
    // SagittalPlane, {5, 10, 20, 30} sets dx, thetaz, thetax and thetay, while dy 2 and dz 3
    // remain from the start.
    struct Case
    {
        std::string name;
        int dimension;
        std::vector<double> vector;
        double dx, dy, dz, thetax, thetay, thetaz;
    };
    // Every kind starts from dx..thetay = 1..6 set by a rigid transform, then takes its own vector.
    const Case cases[] = {
        {"Rigid", 6, {10, 20, 30, 40, 50, 60}, 10, 20, 40, 50, 60, 30},
        {"AxialPlaneRigid", 3, {1, 2, 30}, 1, 2, 3, 4, 5, 30},
        {"TranslationAndAxialRotation", 4, {5, 6, 7, 8}, 5, 6, 8, 4, 5, 7},
        {"SagittalPlane", 4, {5, 10, 20, 30}, 5, 2, 3, 20, 30, 10},
        {"Translation", 3, {7, 8, 9}, 7, 8, 9, 4, 5, 6},
    };
    for (const Case& c : cases)
    {
        std::string name = c.name;
        std::unique_ptr<Transform> t(TransformFactory::getTransform(name));
        EXPECT_EQ(t->getDimension(), c.dimension) << c.name;
        RigidTransform start;
        start.setParameters({1, 2, 6, 3, 4, 5}); // dx 1, dy 2, thetaz 6, dz 3, thetax 4, thetay 5
        // Inheriting comes before setParameters, which overwrites just the fields the kind
        // controls; the reverse order would replace the vector under test with the starting
        // values.
        t->inheritParameters(&start);
        t->setParameters(c.vector);
        // The getters for single fields belong to RigidTransform, so the kind has to derive from
        // it.
        const auto* rigid = dynamic_cast<const RigidTransform*>(t.get());
        ASSERT_NE(rigid, nullptr);
        EXPECT_DOUBLE_EQ(rigid->getDx(), c.dx) << c.name;
        EXPECT_DOUBLE_EQ(rigid->getDy(), c.dy) << c.name;
        EXPECT_DOUBLE_EQ(rigid->getDz(), c.dz) << c.name;
        EXPECT_DOUBLE_EQ(rigid->getThetaX(), c.thetax) << c.name;
        EXPECT_DOUBLE_EQ(rigid->getThetaY(), c.thetay) << c.name;
        EXPECT_DOUBLE_EQ(rigid->getThetaZ(), c.thetaz) << c.name;
        EXPECT_EQ(t->getParameters(), c.vector) << c.name;
        // The fields the kind leaves alone still enter the matrix.
        RigidTransform full;
        // The angle about z is third and dz fourth, so the fields cannot be passed in the order
        // the struct lists them.
        full.setParameters({c.dx, c.dy, c.thetaz, c.dz, c.thetax, c.thetay});
        EXPECT_EQ(forwardOf(*t), forwardOf(full)) << c.name;
    }
    std::string unknown = "Affine";
    std::unique_ptr<Transform> fallback(TransformFactory::getTransform(unknown));
    // Dereferencing gives the dynamic type, so this demands exactly RigidTransform and would
    // reject one of the derived kinds.
    EXPECT_EQ(typeid(*fallback), typeid(RigidTransform));
}

TEST(RigidTransform, InheritingFromNothingOrAnotherFamilyChangesNothing)
{
    // A transform outside the rigid family. It reports two parameters of 9, so values taken over
    // from it by mistake would show in the result.
    struct Foreign : Transform
    {
        Foreign() : Transform(2, 16) {}
        void inverseMapper(double, double, double, double&, double&, double&) const override {}
        void forwardMapper(double, double, double, double&, double&, double&) const override {}
        void setParameters(const std::vector<double>&) override {}
        void getParameters(std::vector<double>& p) const override { p.assign(2, 9.0); }
        void inheritParameters(const Transform*) override {}
        void printParameters(std::ostream&) const override {}
        void setInitialTranslation(double, double, double) override {}
        void parseConfig(const RegistrationConfig&) override {}
    } foreign;
    RigidTransform t;
    t.setParameters({1, 2, 3, 4, 5, 6});
    t.inheritParameters(nullptr);
    t.inheritParameters(&foreign);
    EXPECT_EQ(t.getParameters(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(RigidTransform, ConfigurationSetsTheInitialParametersInTheirListOrder)
{
    RegistrationConfig config;
    config.initialParameters("1, 2, 3, 4, 5, 6");
    // Its own vector has three values, yet the configured list fills all six fields.
    TranslationTransform t;
    t.parseConfig(config);
    // dx, dy, thetaz, dz, thetax, thetay whatever the kind.
    EXPECT_DOUBLE_EQ(t.getDx(), 1);
    EXPECT_DOUBLE_EQ(t.getDy(), 2);
    EXPECT_DOUBLE_EQ(t.getThetaZ(), 3);
    EXPECT_DOUBLE_EQ(t.getDz(), 4);
    EXPECT_DOUBLE_EQ(t.getThetaX(), 5);
    EXPECT_DOUBLE_EQ(t.getThetaY(), 6);
    RigidTransform full;
    full.setParameters({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(forwardOf(t), forwardOf(full)) << "parseConfig recomputes the matrices";
}

TEST(RigidTransform, PrintedLinesOfEachKind)
{
    std::ostringstream rigid;
    RigidTransform r;
    r.setTransformCenter(1, 2, 3);
    r.setParameters({4, 5, 6, 7, 8, 9});
    r.printParameters(rigid);
    EXPECT_EQ(rigid.str(), "cx = 1.000000; cy = 2.000000; cz = 3.000000;\n"
                           "dx = 4.000000; dy = 5.000000; dz = 7.000000;\n"
                           "thetax = 8.000000; thetay = 9.000000; thetaz = 6.000000;\n");
    // The rigid kind switches the stream to fixed notation and does not restore it, so a later 0.5
    // appears with six decimals. The kinds below get fresh streams and print in the default
    // format.
    rigid << 0.5;
    EXPECT_NE(rigid.str().find("0.500000"), std::string::npos) << "the fixed format stays on the stream";

    std::ostringstream axial;
    TranslationAndAxialRotationTransform a;
    a.setParameters({1.5, 2, 3, 4});
    a.printParameters(axial);
    // The vector's third value is thetaz and its fourth dz, but the text puts dz first.
    EXPECT_EQ(axial.str(), "cx = 0; cy = 0; cz = 0;\ndx = 1.5; dy = 2; dz = 4; thetaz = 3;\n");

    std::ostringstream sagittal;
    SagittalPlaneTransform s;
    s.setParameters({5, 10, 20, 30});
    s.printParameters(sagittal);
    // Only the fields this kind controls are printed; dy and dz are left out.
    EXPECT_EQ(sagittal.str(), "cx = 0; cy = 0; cz = 0;\ndx = 5; thetax = 20; thetay = 30; thetaz = 10;\n");
}

TEST(RigidTransform, PreAlignmentIsPrintedAndTakesEffectAtTheNextParameterChange)
{
    RigidTransform t;
    t.setParameters({0, 0, 0, 0, 0, 0});
    std::vector<double> shift = {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CaptureStdout();
    t.setPreAlignParameters(shift);
    // The fourth matrix row is not printed.
    EXPECT_EQ(GetCapturedStdout(), "setPreAlignParameters = [\n1 0 0 5\n0 1 0 0\n0 0 1 0\n]\n");
    EXPECT_EQ(forwardOf(t), identityPreAlignment()) << "not recomputed yet";
    // The values are the same zeros as before, so setParameters must rebuild the matrices even
    // when no parameter differs.
    t.setParameters({0, 0, 0, 0, 0, 0});
    EXPECT_DOUBLE_EQ(forwardOf(t)[3], 5.0);
}
