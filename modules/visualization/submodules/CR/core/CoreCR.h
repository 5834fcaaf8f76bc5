#pragma once

#include "modules/visualization/submodules/CR/core/CRVolume.h"
#include "modules/visualization/submodules/CR/mesh/felnHalfMesh.h"

#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class felnAcquisitionAbstract;

/// The CPU engine of curvilinear reformatting: fits a half-edge surface to
/// the scalp of a structural volume and displaces it inward into a stack of
/// layers parallel to the scalp (the covered stack, and the temporal stack
/// with the face cut out and the temporal fossae corrected).
///
/// Positions stored in meshes and layers are view coordinates, distances
/// along normals are millimetres, and every walk over vertices or faces goes
/// in ascending id order (CRVolumeGeometry describes the coordinates). Only
/// the volume smoothing runs in parallel, and its result does not depend on
/// the number of threads. A computation that cannot find a surface throws
/// CRError; nothing else is reported.
class CoreCR
{
public:
    using Point3D = felnEntities::Point3D;
    /// Vertex geometry already created, with its id, in creation order.
    using KnownVertices = std::vector<std::pair<Point3D*, long>>;

    /// How the vertices of a surface met the head while shrinking.
    struct ShrinkResult
    {
        /// Stopped at the first voxel at or above the threshold after having
        /// crossed background inside the volume: the scalp.
        int onHead = 0;
        /// Stopped at the first sample of their path inside the volume: the
        /// head (or the threshold) reaches the volume's border there.
        int onBorder = 0;
        /// Found no voxel at or above the threshold within the radius.
        int missed = 0;
    };

    /// Face window of the temporal stack, in degrees.
    struct FaceWindow
    {
        float a0 = 361.0f;  ///< smallest azimuth
        float a1 = 0.0f;    ///< largest azimuth
        float L = 361.0f;   ///< smaller polar angle of the two points, minus 5
        float polarMax = 0.0f;
    };

    /// The five vertex sets of one temporal side.
    struct TemporalSets
    {
        std::set<long> windowBorder;
        std::set<long> lower;
        std::set<long> upper;
        std::set<long> junction;
        std::set<long> remainingLower;
    };

    /// Called with a percentage now and then during a computation; it may
    /// throw to stop the computation (a cancelled progress window does).
    using Progress = std::function<void(int percent)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }
    void reportProgress(int percent) const { report(percent); }

    /// One layer slot as Wavefront OBJ text: object `name`, three "v" lines
    /// and one "vn" line per triangle, then one "f v//n" line per triangle.
    static std::string saveDisplaceMeshToObjString(const std::string& name, const CRLayerSlots& slots, int index,
                                                   bool invertNormals);

    // ------------------------------------------------------------ scalp surface

    /// The scalp surface of the acquisition: a level-3 sphere around the
    /// volume, cut along the plane of the axial slice (the part towards
    /// higher slices is kept) and shrunk onto the first voxels at or above
    /// the threshold. Throws CRError when the acquisition is not a structural
    /// volume, the slice lies outside 0 ... dz, or no scalp can be found (no
    /// voxel reaches the threshold, or most of the surface stops on the
    /// volume's border: a constant volume, a threshold at the background's
    /// level, a head filling the field of view).
    std::unique_ptr<felnHalfMesh> scalp_mesh(const felnAcquisitionAbstract* acquisition, int slice, int threshold);

    /// The sphere of the scalp surface before it shrinks: a level-3
    /// icosahedron of radius 0.55 of the largest extent about the volume's
    /// centre, in view coordinates, with its polar angles and outward normals,
    /// cut along the plane of the axial slice.
    std::unique_ptr<felnHalfMesh> makeCutSphere(const CRVolumeGeometry& geometry, int slice);
    static float sphereRadius(const CRVolumeGeometry& geometry);
    /// Fills an empty mesh with the icosahedron subdivided `level` times, of
    /// radius r (mm) about c, outward faces.
    void makeSphere_ICOSAHEDRON(felnHalfMesh& mesh, float radius, float cx, float cy, float cz, int level);
    void subdivide(felnHalfMesh& mesh, const float a[3], const float b[3], const float c[3], std::vector<long>& ids,
                   int& count, int level, KnownVertices& known);
    /// Id of the first known vertex at exactly this position, else -1.
    static long verticeExist(const KnownVertices& known, const float point[3]);
    void computePolarAnglesSphere(felnHalfMesh& mesh, float cx, float cy, float cz, float radius);
    /// Appends the faces crossed by the plane of the axial slice.
    void findFacesIntersected(felnHalfMesh& mesh, std::vector<long>& band, int slice, const CRVolumeGeometry& geometry);
    static bool intersectSegment2Plane(const float normal[3], const float onPlane[3], const float start[3],
                                       const float end[3], Point3D& crossing);
    /// Removes everything beyond the band (towards lower slices) and makes
    /// the band's far edge the outer loop. Throws CRError when the band does
    /// not separate the surface.
    void findBorder(felnHalfMesh& mesh, const std::vector<long>& band);
    /// Moves every vertex inward along its normal, 1 mm at a time, to the
    /// first voxel at or above the threshold, at most `largestStep` mm; a
    /// vertex that crossed background on the way then goes back, in tenths
    /// of a millimetre, to where that voxel begins along its path.
    ShrinkResult ajustmentHead(const CRVolume& volume, felnHalfMesh& mesh, float threshold, float largestStep);
    /// Smooths the border loop, refusing moves that make a border triangle degenerate.
    void laplacianSmooth(felnHalfMesh& mesh, int iterations);
    /// Moves every corner of an active face to the mean of its neighbours.
    void suavizarMesh(felnHalfMesh& mesh, int iterations);
    /// Moves the vertices by `distance` mm along their current normals
    /// (positive outward).
    void displaceMesh(felnHalfMesh& mesh, const std::set<long>& ids, float distance,
                      const CRVolumeGeometry& geometry);
    /// output = (u + 1) / 2 * d * s for u = view / scale; u is overwritten with (u + 1) / 2.
    static void getPhysicalCoordinates(float u[3], float output[3], const float dims[3], const float spacing[3]);
    /// Thickness in mm used by the last layer computation.
    int getThickness() const { return m_thickness; }
    /// Depth in mm of each layer of the last layer computation below the
    /// surface it was computed from (negative above it): the mean over the
    /// corners of the layer's faces of how far each lies from its place on
    /// the surface as handed in, along that place's normal. One value per
    /// layer recorded, layer 0 first.
    const std::vector<float>& getLayerDepths() const { return m_layerDepths; }

    // Geometric utilities on Point3D positions.
    static Point3D vecFromPoints(const Point3D& a, const Point3D& b);
    static Point3D crossProduct(const Point3D& a, const Point3D& b, const Point3D& c);
    static Point3D normalize(const Point3D& p);
    static Point3D normalFrom3Points(const Point3D& a, const Point3D& b, const Point3D& c);
    static Point3D inverseDirection(const Point3D& p);
    static float cross3D(const float a[3], const float b[3], float out[3]);

    // ------------------------------------------------------------ smoothing and profiles

    /// Separable Gaussian smoothing (weights exp(-x^2 / 2 sigma^2) / (sigma
    /// sqrt(2 pi)) for offsets -r ... r, not normalized), along x, y, then z;
    /// taps outside the volume are dropped. Parallel over axial slices.
    static CRVoxelBuffer smoothVolume(const std::uint16_t* volume, std::uint16_t dx, std::uint16_t dy,
                                                   std::uint16_t dz, float sigma, int r);
    static int getMaxIntensityVolume(int dx, int dy, int dz, const std::uint16_t* volume);
    /// Counts of the nonzero voxels per value 0 ... maximum (the count of 0 stays 0).
    static std::vector<int> computeHistogramVolume(int dx, int dy, int dz, const std::uint16_t* volume, int maximum);
    static int computePercentileVolume(const std::vector<float>& cumulative, int maximum, float fraction);
    /// Intensity at the 60th percentile of the nonzero voxels; 0 for an all-zero volume.
    static int estimateWhiteIntensity(const std::uint16_t* volume, std::uint16_t dx, std::uint16_t dy, std::uint16_t dz);
    /// Values along the inward normal of a vertex, one per mm from 0 to
    /// samples - 1, samples outside the volume skipped.
    static std::vector<float> inwardProfile(felnHalfMesh& mesh, long vertex, const std::uint16_t* volume,
                                            const CRVolumeGeometry& geometry, int samples);
    /// 7-tap smoothing of a profile in place.
    static void smoothSignal(std::vector<float>& profile);
    static void find_peaks_and_valleys_without_percentil(const std::vector<float>& s, std::vector<int>& peaks,
                                                         std::vector<int>& valleys);
    /// Valleys only at or below the profile's 40th percentile, which is
    /// written to `percentile` when given (nothing is written for an empty profile).
    static void find_peaks_and_valleys(const std::vector<float>& s, std::vector<int>& peaks, std::vector<int>& valleys,
                                       float* percentile = nullptr);
    /// Index of the darkest valley (0 without valleys); `darkest` gets its
    /// truncated value (100000000 without valleys).
    static int darkestValley(const std::vector<float>& s, const std::vector<int>& valleys, int* darkest = nullptr);
    /// 70 percent of the mean depth of the darkest valley under the vertices
    /// whose polar angle is below 60 degrees, in whole mm; -1 when no vertex counts.
    static int estimateMeasure(felnHalfMesh& mesh, const std::set<long>& ids, const std::uint16_t* volume,
                               const CRVolumeGeometry& geometry);

    // ------------------------------------------------------------ layer stack

    /// Records layer 0 five mm outside the surface, moves the surface to the
    /// dark band under the scalp and records the layers inward, half a mean
    /// voxel spacing apart, until 45 mm are covered or the slots are full.
    /// The mesh is changed in place (left at the last layer). Returns the
    /// number of layers; throws CRError without a structural volume or a face.
    int cropSemiAutomaticCovered(const felnAcquisitionAbstract* acquisition, felnHalfMesh& mesh, bool skipMeasuring,
                                 int thickness, CRLayerSlots& layers, CRLayerSlots& loops, float& depthStep);
    void meninge_temporal_covered(const felnAcquisitionAbstract* acquisition, felnHalfMesh& mesh, bool skipMeasuring,
                                  int thickness);
    /// Moves one vertex to the darkest valley under it, at most `thickness` deep.
    void phaseICovered(const std::uint16_t* smoothed, felnHalfMesh& mesh, long vertex,
                       const CRVolumeGeometry& geometry, int thickness, std::vector<float>* depths = nullptr);

    // ------------------------------------------------------------ temporal fossa adjustment

    void checkIsNearMinimum(felnHalfMesh& mesh, const std::set<long>& ids, const CRVolumeGeometry& geometry,
                            int tolerance, int thickness, std::vector<long>* moved = nullptr);
    std::vector<long> estimateInitialTemporal(felnHalfMesh& mesh, const std::set<long>& ids, float a0, float a1,
                                              float L, float polarMax, float bandWidth = 30.0f);
    void divideTemporal(felnHalfMesh& mesh, const std::vector<long>& bands, std::set<long>& side1,
                        std::set<long>& side2);
    std::set<long> expandTemporalRegion(felnHalfMesh& mesh, const std::set<long>& side,
                                        const CRVolumeGeometry& geometry, const std::uint16_t* smoothed, int white,
                                        const FaceWindow& window);
    void decomposeWhiteBlackTriangles(felnHalfMesh& mesh, const std::set<long>& side, const CRVolumeGeometry& geometry,
                                      const std::uint16_t* smoothed, std::set<long>& candidates,
                                      std::set<long>& dark, std::set<long>& bright, int white);
    void expandDarkRegion(felnHalfMesh& mesh, const CRVolumeGeometry& geometry, const std::uint16_t* smoothed,
                          std::set<long>& seen, std::set<long>& dark, std::set<long>& bright, int white,
                          const FaceWindow& window);
    /// Bright when more than 5 of 15 samples of the face reach the
    /// threshold; samples outside the volume count as dark.
    bool computeFaceColor(felnHalfMesh& mesh, long face, const CRVolumeGeometry& geometry, float threshold,
                          const std::uint16_t* smoothed);
    void classifyVerticesTemporal(felnHalfMesh& mesh, const std::set<long>& kept, const std::set<long>& side,
                                  float L, TemporalSets& sets);
    std::set<long> zygomaticBorderVertices(felnHalfMesh& mesh, const std::set<long>& kept, const std::set<long>& side);
    void classifyVerticesEpicanthus(felnHalfMesh& mesh, const std::set<long>& side, std::set<long>& upper,
                                    std::set<long>& lower, float L);
    void classifyVerticesZygomatic(felnHalfMesh& mesh, const std::set<long>& upper, const std::set<long>& lower,
                                   std::set<long>& junction, std::set<long>& remainingLower);
    void ajustTopEpicanthusVertices(const std::set<long>& upper, const std::set<long>& windowBorder,
                                    felnHalfMesh& mesh, const CRVolumeGeometry& geometry, int thickness);
    void ajustTopZygomaticVertices(const std::set<long>& junction, const std::set<long>& windowBorder,
                                   felnHalfMesh& mesh, const CRVolumeGeometry& geometry,
                                   const std::uint16_t* smoothed, int thickness);
    void ajustBelowZygomaticVertices3(const std::set<long>& windowBorder, const std::set<long>& remainingLower,
                                      const std::set<long>& junction, felnHalfMesh& mesh, float a0);
    /// The adjustment after phase I: completion, bands, sides, dark tagging
    /// and the three moves of each side.
    void adjustTemporalFossae(felnHalfMesh& mesh, const std::set<long>& kept, const std::vector<long>& bands,
                              const FaceWindow& window, const CRVolumeGeometry& geometry,
                              const std::uint16_t* smoothed, int thickness);

    // ------------------------------------------------------------ temporal layer stack

    /// The layer stack with the face window between the two temporal points
    /// cut out (its faces deactivated) and the temporal fossae adjusted; the
    /// inward layers start 7 mm outside the smoothed surface. Throws CRError
    /// as cropSemiAutomaticCovered does, and when the face window does not
    /// reach the border of the surface.
    int cropSemiAutomaticUncovered(const felnAcquisitionAbstract* acquisition, felnHalfMesh& mesh,
                                   bool skipMeasuring, int thickness, CRLayerSlots& layers, CRLayerSlots& loops,
                                   float& depthStep, const float rightPoint[3], const float leftPoint[3]);
    /// Computes the face window, deactivates its faces and lists the border
    /// of the kept surface.
    void faceRemoval(felnHalfMesh& mesh, const std::set<long>& ids, FaceWindow& window, std::vector<long>& newBorder,
                     const float rightPoint[3], const float leftPoint[3]);
    void markTrianglesAdjtoVertex(felnHalfMesh& mesh, long vertex, std::set<long>& faces);
    void findNewBorder(const std::set<long>& removed, std::vector<long>& newBorder, felnHalfMesh& mesh);
    void meninge_temporal_uncovered(const felnAcquisitionAbstract* acquisition, felnHalfMesh& mesh,
                                    const std::set<long>& ids, const FaceWindow& window, bool skipMeasuring,
                                    int thickness);

private:
    /// Moves a vertex by d mm against its normal (inward for positive d).
    static void moveInward(felnHalfMesh& mesh, long vertex, float distance, const CRVolumeGeometry& geometry);
    static std::set<long> neighbours(felnHalfMesh& mesh, long vertex);
    /// Sets the thickness field (measured on `measuredOn` when asked, else
    /// the thickness handed in) and runs phase I on every vertex of `moving`.
    void measureAndRunPhaseI(felnHalfMesh& mesh, const std::set<long>& measuredOn, const std::set<long>& moving,
                             const std::uint16_t* smoothed, const CRVolumeGeometry& geometry, bool skipMeasuring,
                             int thickness, int progressEnd, std::vector<float>* depths);

    void report(int percent) const
    {
        if (m_progress)
            m_progress(percent);
    }

    int m_thickness = 0;
    std::vector<float> m_layerDepths;
    Progress m_progress;
};
