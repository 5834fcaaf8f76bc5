/*
 * Prepares two filtered volumes for the registration engine, runs it, and turns what it returns or
 * throws into one outcome. A guard takes charge of both voxel buffers first, so they stay readable
 * through the centroids, the engine's loading and the final alignment measurement, and go when the
 * call returns. Direction cosines give the starting rotation, and centroids or landmarks give its
 * translation in millimetres. The engine's matrices work in voxel indices, so the start is
 * converted to the same units before the two are compared. The caller's matrices are filled only
 * after both results prove finite.
 */
#include "modules/visualization/submodules/registration/felnRegistration.h"

#include "modules/visualization/submodules/registration/RegistrationConfig.h"
#include "modules/visualization/submodules/registration/RegistrationError.h"
#include "modules/visualization/submodules/registration/RegistrationFramework.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace
{
/// Frees both filtered copies when the call ends, whatever the way out.
struct FilteredBuffers
{
    ImgFormat* reference;
    ImgFormat* floating;
    ~FilteredBuffers()
    {
        // Either pointer may be null here, because the guard is built before the inputs are
        // checked.
        for (ImgFormat* volume : {reference, floating})
            if (volume != nullptr)
                volume->filteredBuffer.reset();
    }
};

// Starts from a fresh outcome, so a refusal carries no report path, even when the engine refuses
// after a path was chosen.
RegistrationOutcome refused(const std::string& message)
{
    RegistrationOutcome outcome;
    outcome.status = RegistrationOutcome::Status::Refused;
    outcome.message = message;
    return outcome;
}

// Borrows the voxel pointer instead of copying, so the result may be used only while the filtered
// buffer is alive.
alignment_check::Volume volumeOf(const ImgFormat& volume)
{
    alignment_check::Volume v;
    // The filtered copies hold 16-bit voxels; others are not looked at.
    v.voxels = volume.bitsAllocated == 16 ? volume.filteredBuffer.get() : nullptr;
    for (int a = 0; a < 3; ++a)
    {
        v.dims[a] = volume.dims[a];
        v.spacing[a] = volume.spacing[a];
    }
    return v;
}

// The null tests come first because the later conditions dereference the volume. Positive
// dimensions guarantee that the centroid loops and the engine get at least one voxel.
bool describable(const ImgFormat* volume)
{
    return volume != nullptr && volume->filteredBuffer != nullptr && volume->dims[0] > 0 && volume->dims[1] > 0 &&
           volume->dims[2] > 0 && (volume->bitsAllocated == 8 || volume->bitsAllocated == 16);
}
} // namespace

bool felnRegistration::getCentroid(ImgFormat* volume, double& x, double& y, double& z)
{
    // Every non-zero voxel counts once, whatever its intensity: voxels at i = 2 and i = 4 give x =
    // 3 even if one is much brighter.
    double sx = 0.0, sy = 0.0, sz = 0.0;
    unsigned long long count = 0;
    const int w = volume->dims[0], h = volume->dims[1], d = volume->dims[2];
    const unsigned short* voxels = volume->filteredBuffer.get();
    for (int k = 0; k < d; ++k)
        for (int j = 0; j < h; ++j)
        {
            // The offset is computed in size_t because a product of three dimensions can exceed an
            // int. With w = 4 and h = 3, row j = 2 of slice k = 1 starts at 4 * (2 + 3 * 1) = 20.
            const unsigned short* row = voxels + static_cast<std::size_t>(w) * (j + static_cast<std::size_t>(h) * k);
            for (int i = 0; i < w; ++i)
                if (row[i] != 0)
                {
                    sx += i;
                    sy += j;
                    sz += k;
                    ++count;
                }
        }
    x = y = z = 0.0;
    // Guards the division: an empty volume keeps the centre at 0 and is reported through the
    // return value.
    if (count > 0)
    {
        x = sx / static_cast<double>(count);
        y = sy / static_cast<double>(count);
        z = sz / static_cast<double>(count);
    }
    std::cout << "Registration::getCentroid total_pixels = " << count << std::endl;
    std::cout << "Registration::getCentroid Centroid: (" << x << "," << y << "," << z << ")" << std::endl;
    return count > 0;
}

void felnRegistration::initiaRotTransf(ImgFormat& reference, ImgFormat& floating, double (*out)[4])
{
    // A floating axis vector v lies along sum_k v_k f_k in the patient frame
    // (f_k the floating direction rows); its reference axis coordinates are
    // the dot products with the reference rows r_r.
    for (int r = 0; r < 3; ++r)
    {
        for (int k = 0; k < 3; ++k)
        {
            // Entry [r][k] is the cosine between reference axis r and floating axis k. With
            // reference rows equal to the identity and floating row 0 equal to (0, 1, 0),
            // out[1][0] is 1: a step along floating x is a step along reference y.
            double sum = 0.0;
            for (int i = 0; i < 3; ++i)
                sum += reference.dirCos[r][i] * floating.dirCos[k][i];
            out[r][k] = sum;
        }
        out[r][3] = 0.0;
    }
    out[3][0] = out[3][1] = out[3][2] = 0.0;
    out[3][3] = 1.0;
}

std::string felnRegistration::newReportFile()
{
    namespace fs = std::filesystem;
    fs::path base;
    // A relative or empty value is skipped, so the report location never depends on the current
    // working directory.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        base = fs::path(home) / ".local" / "share";
    else
        base = fs::temp_directory_path();

    // Separates runs of the same process that start within the same second; the process id does
    // that between processes. It is atomic so that concurrent calls still get different numbers.
    static std::atomic<unsigned> counter{0};
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    // Fills a local struct, where localtime would share a static one between threads.
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string run = std::string(stamp) + "-" + std::to_string(static_cast<long>(getpid())) + "-" +
                            std::to_string(++counter);
    return (base / "FELN" / "registrations" / run / "output.txt").string();
}

RegistrationOutcome felnRegistration::registering(ImgFormat* reference, ImgFormat* floating, double (*matrix)[4],
                                                  double (*inverse)[4], RegistrationObserver* progress,
                                                  RegistrationInitialParameters parameters,
                                                  const std::string& reportFile)
{
    return registering(reference, floating, matrix, inverse, progress, parameters, reportFile, RegistrationConfig());
}

RegistrationOutcome felnRegistration::registering(ImgFormat* reference, ImgFormat* floating, double (*matrix)[4],
                                                  double (*inverse)[4], RegistrationObserver* progress,
                                                  RegistrationInitialParameters parameters,
                                                  const std::string& reportFile, RegistrationConfig config)
{
    // Declared before any check or early return, so the buffers are released on refusals too, and
    // only after the engine inside the try block has been destroyed.
    FilteredBuffers buffers{reference, floating};
    if (!describable(reference) || !describable(floating))
        return refused("Both volumes need a filtered copy of 8- or 16-bit voxels to be registered.");

    double initial[4][4];
    initiaRotTransf(*reference, *floating, initial);

    double cr[3], cf[3];
    // The centroids are needed even when landmarks are used: the reference one is also the
    // engine's rotation centre, and an empty volume is refused either way.
    const bool referenceHasVoxels = getCentroid(reference, cr[0], cr[1], cr[2]);
    const bool floatingHasVoxels = getCentroid(floating, cf[0], cf[1], cf[2]);
    if (!referenceHasVoxels)
        return refused("The reference volume has no voxel above the noise threshold: there is nothing to register.");
    if (!floatingHasVoxels)
        return refused("The floating volume has no voxel above the noise threshold: there is nothing to register.");

    // The floating centroid in millimetres, rotated by R0, lands on the
    // reference centroid; or the floating landmark on the reference landmark.
    double p[3], q[3];
    // Centroids are in voxels and are scaled to millimetres: index 100 at spacing 0.5 gives 50.
    // Landmarks are used unscaled, so they must already be in millimetres along the volume's own
    // axes.
    for (int a = 0; a < 3; ++a)
    {
        p[a] = parameters.useLandmarks ? static_cast<double>(parameters.referenceLandmark[a])
                                       : reference->spacing[a] * cr[a];
        q[a] = parameters.useLandmarks ? static_cast<double>(parameters.floatingLandmark[a])
                                       : floating->spacing[a] * cf[a];
    }
    // Solves p = R q + t for t. With no rotation, p = 50 and q = 30 give t = 20, which carries 30
    // onto 50. Only columns 0 to 2 are read, so writing column 3 in the same loop is harmless.
    for (int r = 0; r < 3; ++r)
        initial[r][3] = p[r] - (initial[r][0] * q[0] + initial[r][1] * q[1] + initial[r][2] * q[2]);
    std::vector<double> initialMatrix;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            initialMatrix.push_back(initial[r][c]);

    RegistrationOutcome outcome;
    outcome.reportFile = reportFile.empty() ? newReportFile() : reportFile;

    // The engine reads direction matrices column by column.
    double referenceColumns[3][3], floatingColumns[3][3];
    // Here dirCos[a] is the direction of image axis a, stored as a row; the engine wants it as
    // column a, hence the transpose. Passing the rows directly would hand over the inverse
    // rotation.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            referenceColumns[r][c] = reference->dirCos[c][r];
            floatingColumns[r][c] = floating->dirCos[c][r];
        }

    try
    {
        // Set after the caller's configuration has arrived, so these two settings override
        // whatever it held. The engine is constructed from the result, so they must come first.
        config.verbose(false);
        config.outputFileName(outcome.reportFile);
        RegistrationFramework framework(config);
        framework.setObserver(progress);
        // The rotation centre is the reference centroid in voxel units, also when the translation
        // came from landmarks.
        framework.loadImages(reference->bitsAllocated, reference->dims, reference->spacing, referenceColumns, cr[0],
                             cr[1], cr[2], reinterpret_cast<char*>(reference->filteredBuffer.get()),
                             floating->bitsAllocated, floating->dims, floating->spacing, floatingColumns,
                             reinterpret_cast<char*>(floating->filteredBuffer.get()), initialMatrix);
        // The run's own folder, made only once the volumes are accepted.
        std::string folderProblem;
        {
            std::error_code error;
            const std::filesystem::path folder = std::filesystem::path(outcome.reportFile).parent_path();
            // A bare file name has no parent folder, so there is nothing to create. The error_code
            // overload keeps a failure from throwing: the registration still runs, and the reason
            // is kept for the message about the unwritten report.
            if (!folder.empty())
                std::filesystem::create_directories(folder, error);
            if (error)
                folderProblem = folder.string() + ": " + error.message();
        }
        if (framework.run(initialMatrix) == RegistrationFramework::Outcome::Cancelled)
        {
            outcome.status = RegistrationOutcome::Status::Cancelled;
            outcome.message = "The registration was cancelled.";
            return outcome;
        }
        double forward[4][4], backward[4][4];
        framework.getTransformMatrix(forward);
        framework.getTransformInverseMatrix(backward);
        // Both matrices are checked completely before anything is copied, so a bad entry found
        // late cannot leave the caller with half a result.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (!std::isfinite(forward[r][c]) || !std::isfinite(backward[r][c]))
                {
                    outcome.status = RegistrationOutcome::Status::Failed;
                    outcome.message = "The registration did not give a usable result (the matrix is not finite).";
                    return outcome;
                }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
            {
                matrix[r][c] = forward[r][c];
                inverse[r][c] = backward[r][c];
            }
        // The start in voxel indices: S_r^-1 (initial) S_f.
        double start[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                start[r][c] = initial[r][c] * floating->spacing[c] / reference->spacing[r];
            start[r][3] = initial[r][3] / reference->spacing[r];
        }
        // Reads the filtered buffers again, so it has to happen before this function returns and
        // the guard frees them.
        outcome.alignment = alignment_check::measure(volumeOf(*reference), volumeOf(*floating), start, forward);
        outcome.status = RegistrationOutcome::Status::Completed;
        // A report that could not be written does not undo the registration: the status stays
        // Completed and the message explains the missing file.
        outcome.reportWritten = framework.reportError().empty();
        if (!outcome.reportWritten)
            outcome.message = framework.reportError() + (folderProblem.empty() ? "" : " (" + folderProblem + ")");
        return outcome;
    }
    catch (const RegistrationError& error)
    {
        return refused(error.what());
    }
    catch (const std::bad_alloc&)
    {
        // This handler must precede the one for std::exception, from which bad_alloc derives;
        // otherwise the memory message would never be given.
        outcome.status = RegistrationOutcome::Status::Failed;
        outcome.message = "There is not enough memory to register these volumes.";
        return outcome;
    }
    catch (const std::exception& error)
    {
        outcome.status = RegistrationOutcome::Status::Failed;
        outcome.message = std::string("The registration failed: ") + error.what();
        return outcome;
    }
}
