#include "acquisitions/model/felnAcquisition.h"
#include "acquisitions/model/felnDiffAcquisition.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"
#include "tests/acquisitions/LoaderTestSupport.h"
#include "utilities/MemoryAvailable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace feln_test;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// The set keeps its acquisitions for the run; a test releases them itself.
struct OwningSet : ModelAcquisitionSet
{
    ~OwningSet() override
    {
        for (felnAcquisitionAbstract* acquisition : getAcquisitions())
            delete acquisition;
    }
};

ModelAcquisitionSetEvent quietly(const std::function<ModelAcquisitionSetEvent()>& load, std::string* out = nullptr)
{
    CaptureStdout();
    CaptureStderr();
    const ModelAcquisitionSetEvent event = load();
    GetCapturedStderr();
    const std::string printed = GetCapturedStdout();
    if (out)
        *out = printed;
    return event;
}

struct Recorder : ModelObserver<ModelAcquisitionSet, ModelAcquisitionSetEvent>
{
    void update(ModelAcquisitionSet* model, ModelAcquisitionSetEvent event) override
    {
        events.push_back(event);
        last = model->getNewAcquisition();
    }
    std::vector<int> events;
    felnAcquisitionAbstract* last = nullptr;
};

void writeStructural(const std::string& path)
{
    NiftiHeaderFields fields;
    const int16_t dims[8] = {3, 2, 2, 2, 1, 1, 1, 1};
    std::copy(dims, dims + 8, fields.dim);
    writeNifti(path, fields, std::vector<int16_t>(8, 5));
}

void writeDiffusion(const std::string& path)
{
    NiftiHeaderFields fields;
    const int16_t dims[8] = {4, 2, 2, 2, 2, 1, 1, 1};
    std::copy(dims, dims + 8, fields.dim);
    writeNifti(path, fields, std::vector<int16_t>(16, 5));
    const std::string stem = path.substr(0, path.size() - 3);
    writeText(stem + "bval", "0 1000");
    writeText(stem + "bvec", "0 1\n0 0\n0 0\n");
}

} // namespace

TEST(ModelAcquisitionSet, NiftiFilesGoToTheLoaderThatAcceptsThem)
{
    const std::string folder = scratchFolder();
    writeStructural(folder + "t1.nii");
    writeDiffusion(folder + "dwi.nii");
    OwningSet set;
    Recorder recorder;
    set.subscribe(&recorder, NEW_ACQUISITION);

    EXPECT_EQ(quietly([&] { return set.loadNiftiFile(folder + "t1.nii"); }), NEW_ACQUISITION);
    EXPECT_EQ(set.getNewAcquisition()->getAcquisitionClassName(), "felnAcquisition");
    EXPECT_EQ(quietly([&] { return set.loadNiftiFile(folder + "dwi.nii"); }), NEW_ACQUISITION);
    ASSERT_EQ(set.getAcquisitions().size(), 2u);
    EXPECT_EQ(set.getNewAcquisition()->getAcquisitionClassName(), "felnDiffAcquisition");
    EXPECT_EQ(set.getNewAcquisition()->m_type, MRI_DIFFUSION_ACQUISITION);

    // Loading the same file again appends a second, distinct acquisition.
    EXPECT_EQ(quietly([&] { return set.loadNiftiFile(folder + "t1.nii"); }), NEW_ACQUISITION);
    ASSERT_EQ(set.getAcquisitions().size(), 3u);
    EXPECT_NE(set.getAcquisitions()[0], set.getAcquisitions()[2]);
    EXPECT_NE(set.getAcquisitions()[0]->m_id, set.getAcquisitions()[2]->m_id);

    // The set notifies nobody by itself; the caller delivers the event.
    EXPECT_TRUE(recorder.events.empty());
    set.notify(NEW_ACQUISITION, nullptr);
    EXPECT_EQ(recorder.events, (std::vector<int>{NEW_ACQUISITION}));
    EXPECT_EQ(recorder.last, set.getAcquisitions()[2]);
    set.unsubscribe(&recorder, NEW_ACQUISITION);
}

TEST(ModelAcquisitionSet, TheImageOfAHeaderImagePairOpensThePair)
{
    const std::string folder = scratchFolder();
    NiftiHeaderFields fields;
    std::memcpy(fields.magic, "ni1", 4);
    const int16_t dims[8] = {3, 2, 2, 2, 1, 1, 1, 1};
    std::copy(dims, dims + 8, fields.dim);
    writeNifti(folder + "t1.hdr", fields, std::vector<int16_t>{1, 2, 3, 4, 5, 6, 7, 8});
    OwningSet set;
    for (const char* chosen : {"t1.hdr", "t1.img"}) {
        SCOPED_TRACE(chosen);
        ASSERT_EQ(quietly([&] { return set.loadNiftiFile(folder + chosen); }), NEW_ACQUISITION);
        auto* volume = dynamic_cast<felnAcquisition*>(set.getNewAcquisition());
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->getDimensions(0), 2);
        EXPECT_EQ(volume->getRawUmax(), 8);
    }
    ASSERT_EQ(set.getAcquisitions().size(), 2u);
    EXPECT_EQ(set.getAcquisitions()[1]->m_path, folder + "t1.hdr") << "the pair, under its header";
}

TEST(ModelAcquisitionSet, EveryFailedLoadLeavesTheSetUnchanged)
{
    const std::string folder = scratchFolder();
    writeStructural(folder + "good.nii");
    OwningSet set;
    ASSERT_EQ(quietly([&] { return set.loadNiftiFile(folder + "good.nii"); }), NEW_ACQUISITION);
    felnAcquisitionAbstract* const before = set.getNewAcquisition();

    std::vector<std::string> bad;
    // Truncated voxels.
    {
        NiftiHeaderFields fields;
        const int16_t dims[8] = {3, 4, 4, 4, 1, 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        writeNifti(folder + "truncated.nii", fields, std::vector<int16_t>(40, 1));
        bad.push_back(folder + "truncated.nii");
    }
    // Absurd dimensions.
    {
        NiftiHeaderFields fields;
        const int16_t dims[8] = {4, 32767, 32767, 32767, 32767, 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        writeNifti(folder + "absurd.nii", fields, std::vector<int16_t>(8, 1));
        bad.push_back(folder + "absurd.nii");
    }
    // Wrong magic: a header/image pair whose image is missing.
    {
        NiftiHeaderFields fields;
        std::memcpy(fields.magic, "ni1", 4);
        writeFile(folder + "magic.nii", nifti1Header(fields));
        bad.push_back(folder + "magic.nii");
    }
    // Not a NIfTI file at all.
    writeText(folder + "text.nii", "not an image at all, but long enough to hold a header of sorts......");
    bad.push_back(folder + "text.nii");
    // A diffusion series with an empty b-value file.
    writeDiffusion(folder + "emptybval.nii");
    writeText(folder + "emptybval.bval", "");
    bad.push_back(folder + "emptybval.nii");
    bad.push_back(folder + "missing.nii");

    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        EXPECT_EQ(quietly([&] { return set.loadNiftiFile(path); }), ACQUISITION_LOAD_FAILED);
        EXPECT_EQ(set.getAcquisitions().size(), 1u);
        EXPECT_EQ(set.getNewAcquisition(), before);
    }
}

TEST(ModelAcquisitionSet, DicomFailuresAreCaughtAndReported)
{
    OwningSet set;
    const std::string path = scratchFolder() + "no-such-series";
    for (auto load : {&ModelAcquisitionSet::loadDicom, &ModelAcquisitionSet::loadDicomFolder,
                      &ModelAcquisitionSet::loadDicomFile}) {
        std::string out;
        EXPECT_EQ(quietly([&] { return (set.*load)(path); }, &out), ACQUISITION_LOAD_FAILED);
        EXPECT_EQ(out.rfind("std::exception exc\n", 0), 0u) << out;
        EXPECT_NE(out.find(path), std::string::npos) << out;
    }
    EXPECT_TRUE(set.getAcquisitions().empty());
    EXPECT_EQ(set.getNewAcquisition(), nullptr);
}

TEST(ModelAcquisitionSet, AddAcquisitionAppendsAllButNull)
{
    OwningSet set;
    EXPECT_EQ(set.addAcquisition(nullptr), NO_ACQUISITION_SET_EVENT);
    EXPECT_TRUE(set.getAcquisitions().empty());
    auto* corrected = new felnDiffAcquisition();
    EXPECT_EQ(set.addAcquisition(corrected), NEW_ACQUISITION);
    EXPECT_EQ(set.getNewAcquisition(), corrected);
}

// An acquisition that nothing could show leaves the set, and observers still
// to be told of it find no new acquisition (not the one before it).
TEST(ModelAcquisitionSet, DiscardedAcquisitionLeavesTheSetAndIsNoLongerNew)
{
    OwningSet set;
    auto* first = new felnAcquisition();
    auto* second = new felnDiffAcquisition();
    set.addAcquisition(first);
    set.addAcquisition(second);
    EXPECT_TRUE(set.discardAcquisition(second));
    EXPECT_EQ(set.getNewAcquisition(), nullptr);
    EXPECT_EQ(set.getAcquisitions(), std::vector<felnAcquisitionAbstract*>{first});
    felnAcquisition stranger;
    EXPECT_FALSE(set.discardAcquisition(&stranger));
    EXPECT_FALSE(set.discardAcquisition(nullptr));
    EXPECT_EQ(set.getAcquisitions().size(), 1u);
}

// A read touches no set: what it gives is taken over later, on the thread
// that owns the set. A cancel check that says yes stops it, and the stopped
// read gives nothing to tell.
TEST(ModelAcquisitionSet, AReadIsTakenOverLaterAndACancelStopsIt)
{
    const std::string folder = scratchFolder();
    writeStructural(folder + "t1.nii");
    writeDiffusion(folder + "dwi.nii");
    OwningSet set;
    for (const char* name : {"t1.nii", "dwi.nii"}) {
        SCOPED_TRACE(name);
        ModelAcquisitionSet::Read read;
        quietly([&] {
            read = ModelAcquisitionSet::readNiftiFile(folder + name, [] { return false; });
            return NO_ACQUISITION_SET_EVENT;
        });
        ASSERT_TRUE(read.acquisition);
        EXPECT_FALSE(read.cancelled);
        const std::size_t before = set.getAcquisitions().size();
        felnAcquisitionAbstract* const acquisition = read.acquisition.get();
        EXPECT_EQ(set.adopt(std::move(read)), NEW_ACQUISITION);
        EXPECT_EQ(set.getNewAcquisition(), acquisition);

        ModelAcquisitionSet::Read stopped;
        quietly([&] {
            stopped = ModelAcquisitionSet::readNiftiFile(folder + name, [] { return true; });
            return NO_ACQUISITION_SET_EVENT;
        });
        EXPECT_TRUE(stopped.cancelled);
        EXPECT_FALSE(stopped.acquisition);
        EXPECT_EQ(stopped.failureReason, "");
        EXPECT_EQ(set.adopt(std::move(stopped)), NO_ACQUISITION_SET_EVENT);
        EXPECT_EQ(set.getAcquisitions().size(), before + 1);
        EXPECT_EQ(set.getLoadFailureReason(), "");
    }
}

// The voxels are read in blocks, and the cancel is asked before each: a
// check that says yes at its second question stops the read after the first
// block of a file of three (2048 x 1024 x 5 int16: 20 MiB).
TEST(ModelAcquisitionSet, TheCancelIsAskedBetweenTheBlocksOfVoxels)
{
    const std::string folder = scratchFolder();
    NiftiHeaderFields fields;
    const int16_t dims[8] = {3, 2048, 1024, 5, 1, 1, 1, 1};
    std::copy(dims, dims + 8, fields.dim);
    writeNifti(folder + "large.nii", fields, std::vector<int16_t>(std::size_t(2048) * 1024 * 5, 3));
    std::atomic<int> asked{0};
    ModelAcquisitionSet::Read read;
    quietly([&] {
        read = ModelAcquisitionSet::readNiftiFile(folder + "large.nii", [&] { return ++asked >= 2; });
        return NO_ACQUISITION_SET_EVENT;
    });
    EXPECT_TRUE(read.cancelled);
    EXPECT_FALSE(read.acquisition);
    // Before the first block, before the second (yes), and once more by the read's end.
    EXPECT_EQ(asked.load(), 3);
}

// Linux grants a block larger than the machine's memory and ends the process
// once it is filled: a series that does not fit in what is available is
// refused first, with both sizes (here on a machine of 100 MB, the headers
// claiming 400 MB and 786 MB of 16-bit voxels).
TEST(ModelAcquisitionSet, ASeriesLargerThanTheMemoryAvailableIsRefusedWithBothSizes)
{
    const std::string folder = scratchFolder();
    {
        NiftiHeaderFields fields;
        const int16_t dims[8] = {3, 1024, 1024, 200, 1, 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        writeNifti(folder + "large.nii", fields, std::vector<int16_t>(8, 1)); // the header says far more
    }
    {
        NiftiHeaderFields fields;
        const int16_t dims[8] = {4, 256, 256, 60, 100, 1, 1, 1};
        std::copy(dims, dims + 8, fields.dim);
        writeNifti(folder + "series.nii", fields, std::vector<int16_t>(8, 1));
    }
    feln::memory::setAvailableBytesSource([] { return std::optional<std::uint64_t>(100'000'000); });
    OwningSet set;
    const std::string structural = quietly([&] { return set.loadNiftiFile(folder + "large.nii"); }) ==
                                           ACQUISITION_LOAD_FAILED
                                       ? set.getLoadFailureReason()
                                       : "loaded";
    const std::string diffusion = quietly([&] { return set.loadNiftiFile(folder + "series.nii"); }) ==
                                          ACQUISITION_LOAD_FAILED
                                      ? set.getLoadFailureReason()
                                      : "loaded";
    feln::memory::setAvailableBytesSource({});
    // The file's 16-bit elements and the volume made of them: 4 bytes a voxel.
    EXPECT_EQ(structural, "Not enough memory for the volume of " + folder +
                              "large.nii: 839 MB are needed, 100 MB are available.");
    EXPECT_EQ(diffusion, "Not enough memory for the 100 volumes of " + folder +
                             "series.nii: 787 MB are needed, 100 MB are available.");
    EXPECT_TRUE(set.getAcquisitions().empty());
}
