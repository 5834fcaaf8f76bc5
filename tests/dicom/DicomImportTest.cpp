// Entry of the DICOM import: path checks, probe file, processor selection.

#include "DicomTestSupport.h"

#include "acquisitions/dicom/felnCTDicomProcessor.h"
#include "acquisitions/nifti/ModelAcquisitionSet.h"

#include <fstream>

using namespace feln_test;

// The path is echoed in the message exactly as it was given, so the folder case must keep its
// trailing slash. Both a file and a folder that do not exist stop at the same check, before any
// reader is tried.
TEST(DicomImport, MissingPathNamesThePathForFilesAndFolders)
{
    // Declaring path as std::string turns each literal into a string, which the concatenation
    // below needs.
    for (const std::string path : {"/nonexistent/feln/ct.dcm", "/nonexistent/feln/folder/"})
        EXPECT_EQ(importError(path), "felnDicomReader::importDicomImage -> The file " + path +
                                         " does not exist on the system!");
}

// The modality is matched with its case, so "CT" is read and "ct" is refused. With several values
// the first one decides: "CT\MR" gives a CT volume. NM shares the acquisition type of MR.
TEST(DicomImport, ModalitySelectsTheProcessorAndTheAcquisitionType)
{
    struct Case
    {
        std::string modality;
        int32_t type; // 0: refused
    };
    const Case cases[] = {{"CT", CT_ACQUISITION}, {"MR", MRI_T1_T2_ACQUISITION}, {"NM", MRI_T1_T2_ACQUISITION},
                          {"PT", PET_ACQUISITION}, {"CT\\MR", CT_ACQUISITION}, {"ct", 0},
                          {"OT", 0}};
    const auto folder = freshFolder("modality");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.modality);
        // Each case overwrites the same file, so the modality is the only thing that changes
        // between the imports.
        const auto file = folder / "slice.dcm";
        writeDicom(file, DicomSlice().set(0x00080060, c.modality).ramp(0));
        if (c.type == 0)
        {
            const std::string refused = c.modality == "ct" ? "ct" : c.modality;
            EXPECT_EQ(importError(file), "felnDicomReader::createDicomProcessor -> Can't handle this modality: " +
                                             refused + "!");
            continue;
        }
        const auto volume = importVolume(file);
        EXPECT_EQ(volume->m_type, c.type);
        // The accepted modalities all end in the same concrete class and differ only in m_type,
        // which is why later tests can cast to felnAcquisition.
        EXPECT_EQ(volume->getAcquisitionClassName(), "felnAcquisition");
        EXPECT_EQ(volume->m_path, file.string());
    }
}

// An absent modality takes the same refusal as an unknown one; the message then has nothing
// between the colon and the exclamation mark.
TEST(DicomImport, FileWithoutModalityIsRefusedWithAnEmptyModality)
{
    const auto file = freshFolder("nomodality") / "slice.dcm";
    writeDicom(file, DicomSlice().remove(0x00080060).ramp(0));
    EXPECT_EQ(importError(file), "felnDicomReader::createDicomProcessor -> Can't handle this modality: !");
}

TEST(DicomImport, UnreadableAndNonImageFilesAreRefused)
{
    const auto folder = freshFolder("refused");
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the import opens it.
    std::ofstream(folder / "notes.dcm") << "not a DICOM file at all\n";
    // rfind with position 0 can only match at the start, which makes this a prefix check: whatever
    // follows the path in the message is left open.
    EXPECT_EQ(importError(folder / "notes.dcm").rfind("felnDicomReader::importDicomImage -> Failed to read: " +
                                                          (folder / "notes.dcm").string(),
                                                      0),
              0u);

    // A Basic Text SR: a valid DICOM object whose SOP class is no image.
    writeDicom(folder / "report.dcm", DicomSlice().set(0x00080016, "1.2.840.10008.5.1.4.1.1.88.11").ramp(0));
    // Two refusals are accepted, because the report may fail either in the read or in the later
    // check of its SOP class. What matters is that it yields an error and no volume.
    const std::string reportError = importError(folder / "report.dcm");
    EXPECT_TRUE(reportError == "felnDicomReader::importDicomImage -> validateMediaStorageIsImage failed!" ||
                reportError.rfind("felnDicomReader::importDicomImage -> Failed to read: ", 0) == 0)
        << reportError;
}

TEST(DicomImport, FolderWithoutImagesFailsInsteadOfGivingAnEmptyVolume)
{
    const auto folder = freshFolder("noimages");
    EXPECT_EQ(importError(folder), "felnDicomReader::importDicomImage -> No readable DICOM image was found in " +
                                       folder.string() + "!");
    // A stray text file must be passed over rather than reported as a failed read, so the folder
    // still ends with the same message as when it was empty.
    std::ofstream(folder / "readme.txt") << "scanner export\n";
    EXPECT_EQ(importError(folder), "felnDicomReader::importDicomImage -> No readable DICOM image was found in " +
                                       folder.string() + "!");
}

TEST(DicomImport, DiffusionFileIsTakenByTheDiffusionProcessorBeforeTheMriOne)
{
    // Single frames without per-frame groups or a slice count: the diffusion
    // processor takes them (the MRI test would pass too) and refuses them.
    const auto folder = freshFolder("diffusion");
    // The contrast can be announced in two places, and each file uses just one of them: this one
    // has the top-level element (0008,9209), the next only the item of the private sequence.
    DicomSlice topLevel;
    topLevel.set(0x00080060, "MR").set(0x00089209, "DIFFUSION").ramp(0);
    writeDicom(folder / "top.dcm", topLevel);
    DicomSlice philips;
    philips.set(0x00080060, "MR").ramp(0);
    philips.privateContrast = "DIFFUSION";
    writeDicom(folder / "private.dcm", philips);
    for (const char* name : {"top.dcm", "private.dcm"})
    {
        // GoogleTest allows one capture per stream at a time, so both must be fetched before the
        // loop comes round again.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(importError(folder / name), "felnDiffMRIDicomProcessor::processDicomFile -> The numbers of slices (0) "
                                              "and volumes (0) of " + (folder / name).string() + " cannot be told!");
        testing::internal::GetCapturedStdout();
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Per-frame Functional Groups Sequence not found"),
                  std::string::npos);
    }
    // Another contrast is plain MR.
    writeDicom(folder / "t1.dcm", DicomSlice().set(0x00080060, "MR").set(0x00089209, "T1").ramp(0));
    EXPECT_EQ(importVolume(folder / "t1.dcm")->m_type, MRI_T1_T2_ACQUISITION);
}

// reallocMem depends on the scalar type that getPixelFormat finds, hence the three calls before
// it. It succeeds for 8 and 16 bits and returns null for 32.
TEST(DicomImport, ReallocMemKeepsTheBytesToKeepAndRefusesOtherScalarTypes)
{
    const auto folder = freshFolder("realloc");
    const std::pair<uint16_t, bool> cases[] = {{16, true}, {8, true}, {32, false}};
    for (const auto& [bits, grows] : cases)
    {
        SCOPED_TRACE(bits);
        DicomSlice slice;
        slice.bitsAllocated = bits;
        slice.bitsStored = bits;
        slice.ramp(0);
        const std::string path = (folder / "slice.dcm").string();
        writeDicom(path, slice);
        felnCTDicomProcessor processor(path);
        processor.createGDCMDicomReader(path);
        processor.createAcquisition();
        processor.getPixelFormat(*static_cast<felnAcquisition*>(processor.getAcquisition()));
        auto* old = new unsigned char[6]{1, 2, 3, 4, 5, 6};
        // Keep 4 bytes of the 6 and grow to 9. Bytes 1 to 4 must survive; the contents of the
        // other five are not checked.
        unsigned char* grown = processor.reallocMem(old, 4, 9);
        if (!grows)
        {
            EXPECT_EQ(grown, nullptr);
            // On null the old block stays with the caller, who must still delete it. On success
            // the test uses and deletes only the returned block and must not touch the old pointer
            // again.
            EXPECT_EQ(old[5], 6); // still ours and intact
            delete[] old;
            continue;
        }
        ASSERT_NE(grown, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(grown[i], i + 1);
        delete[] grown;
    }
}

// Ownership passes to the caller once processing is done. The inner block destroys the processor
// first, so the buffer length read afterwards would come from freed memory if the processor still
// deleted its acquisition.
TEST(DicomImport, FinishedAcquisitionOutlivesItsProcessor)
{
    const auto file = freshFolder("lifecycle") / "slice.dcm";
    writeDicom(file, DicomSlice().ramp(0));
    felnAcquisitionAbstract* acquisition = nullptr;
    {
        felnCTDicomProcessor processor(file.string());
        EXPECT_FALSE(processor.wasProcessed());
        processor.processDicomImage();
        EXPECT_TRUE(processor.wasProcessed());
        acquisition = processor.getAcquisition();
    }
    ASSERT_NE(acquisition, nullptr);
    // 4 x 3 voxels of 2 bytes make 24.
    EXPECT_EQ(static_cast<felnAcquisition*>(acquisition)->getImageBufferLength(), 24u);
    delete acquisition;
}

// What the acquisition set tells the user of a refused import is the
// failure's own words, without the class and operation that raised it; the
// line on standard output keeps both.
TEST(DicomImport, TheUserReadsTheFailuresWordsAndTheLineKeepsItsLocation)
{
    const auto folder = freshFolder("userwords");
    const auto xa = folder / "xa.dcm";
    writeDicom(xa, DicomSlice().set(0x00080060, "XA").ramp(0));
    // The strays get their own sub-folder because a folder import reads everything below the
    // folder it is given. Importing the parent would also meet xa.dcm and change the failure.
    const auto strays = folder / "strays";
    std::filesystem::create_directories(strays);
    std::ofstream(strays / "notes.txt") << "not a DICOM file at all\n";
    const std::string missing = (folder / "missing.dcm").string();
    // The expected failure is kept in two halves: words alone is what the user reads, while
    // location and words joined by an arrow form the line on standard output.
    struct Case
    {
        std::string path;
        std::string location;
        std::string words;
    };
    const Case cases[] = {
        {missing, "felnDicomReader::importDicomImage", "The file " + missing + " does not exist on the system!"},
        {xa.string(), "felnDicomReader::createDicomProcessor", "Can't handle this modality: XA!"},
        {strays.string(), "felnDicomReader::importDicomImage",
         "No readable DICOM image was found in " + strays.string() + "!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const ModelAcquisitionSet::Read read = ModelAcquisitionSet::readDicom(c.path);
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(read.acquisition);
        EXPECT_EQ(read.failureReason, c.words);
        const std::string line = "std::exception exc\n" + c.location + " -> " + c.words + "\n";
        // The sizes are unsigned, so with a shorter output the subtraction below would wrap round
        // and substr would throw. The assertion stops the test first and prints what was captured.
        ASSERT_GE(out.size(), line.size()) << out;
        // Only the end of the output is compared, since other lines may come before the failure.
        EXPECT_EQ(out.substr(out.size() - line.size()), line) << out;
    }
}
