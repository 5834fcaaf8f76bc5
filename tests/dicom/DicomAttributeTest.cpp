// Attribute readers of the processor base on one open file.

#include "DicomTestSupport.h"

#include "acquisitions/dicom/felnCTDicomProcessor.h"
#include "acquisitions/dicom/felnMRIDicomProcessor.h"

#include <cmath>

using namespace feln_test;

namespace
{
/// An MRI processor with the file open and an empty acquisition, as the
/// processors have them before reading the attributes.
struct OpenFile
{
    // The steps run in a fixed order: the file has to be on disk before the reader opens it, and
    // the acquisition has to exist before acquisition() is called. No attribute is read here, so
    // each test calls just the one getter it checks.
    explicit OpenFile(const DicomSlice& slice, const std::string& name = "attributes")
        : path((freshFolder(name) / "slice.dcm").string()), processor(path)
    {
        writeDicom(path, slice);
        processor.createGDCMDicomReader(path);
        processor.createAcquisition();
    }
    // The cast is unchecked and the result is dereferenced at once, so this holds only after
    // createAcquisition() has run in the constructor.
    felnAcquisition& acquisition() { return *static_cast<felnAcquisition*>(processor.getAcquisition()); }

    // Must stay declared before processor: members are initialised in declaration order, and
    // processor is built from path.
    std::string path;
    felnMRIDicomProcessor processor;
};

// The smallest slice the tests start from: modality MR and the SOP class of MR Image Storage. It
// sets no rescale, window, spacing or orientation element itself; each test adds the ones it is
// about.
DicomSlice mr()
{
    DicomSlice slice;
    slice.set(0x00080060, "MR").set(0x00080016, "1.2.840.10008.5.1.4.1.1.4").ramp(0);
    return slice;
}
} // namespace

// Every case gets a file of its own, and the getter is called directly, without the checks of a
// whole import. A fraction such as 0.5 must survive as it is, while -2 falls back to 1, as does a
// slope that is not there.
TEST(DicomAttributes, RescaleSlopeKeepsFractionsAndReplacesOnlyZeroNegativeOrAbsent)
{
    struct Case
    {
        std::optional<std::string> slope;
        float expected;
    };
    const Case cases[] = {{"0", 1.0f},   {"0.5", 0.5f}, {"2.5", 2.5f}, {std::nullopt, 1.0f},
                          {" 1.5 ", 1.5f}, {"-2", 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.slope.value_or("(absent)"));
        DicomSlice slice = mr();
        // With no value the element is left out of the file altogether, which is a different case
        // from an element that is present with an empty text.
        if (c.slope)
            slice.set(0x00281053, *c.slope);
        OpenFile file(slice);
        file.processor.getRescaleSlopeIntercept(file.acquisition());
        EXPECT_FLOAT_EQ(file.acquisition().getRescaleSlope(), c.expected);
    }
}

// GDCM's image reading asserts on a slope it reads as 0; such files are refused first.
TEST(DicomAttributes, SlopeGdcmWouldReadAsZeroIsRefusedBeforeGdcmSeesIt)
{
    const auto file = freshFolder("badslope") / "slice.dcm";
    for (const std::string slope : {"ab", ""})
    {
        writeDicom(file, mr().set(0x00281053, slope));
        EXPECT_EQ(importError(file), "felnDicomReader::importDicomImage -> Failed to read: " + file.string() +
                                         " (a Rescale Slope that is no number (\"" + slope + "\"))");
    }
    // This slice starts again from mr(), which has no slope, so the intercept stands alone and the
    // refusal gives another reason than for an unreadable slope.
    writeDicom(file, mr().set(0x00281052, "-1024"));
    EXPECT_EQ(importError(file), "felnDicomReader::importDicomImage -> Failed to read: " + file.string() +
                                     " (a Rescale Intercept without Rescale Slope)");
}

TEST(DicomAttributes, RescaleInterceptIsTheTextsLeadingNumber)
{
    // The backslash separates the values of a DICOM element, so " 12.5\3" holds two: the leading
    // space is skipped, 12.5 is taken and the 3 is ignored. A text with no leading number gives 0.
    const std::pair<std::string, float> cases[] = {{"-1024", -1024.0f}, {"abc", 0.0f}, {" 12.5\\3", 12.5f}};
    for (const auto& [text, expected] : cases)
    {
        // The slope of 1 goes along because an intercept without a slope is a case of its own,
        // which the import refuses.
        OpenFile file(mr().set(0x00281052, text).set(0x00281053, "1"));
        file.processor.getRescaleSlopeIntercept(file.acquisition());
        EXPECT_FLOAT_EQ(file.acquisition().getRescaleIntercept(), expected) << text;
    }
}

TEST(DicomAttributes, OrientationRowsAndTheirUnnormalisedCrossProduct)
{
    struct Case
    {
        std::string orientation;
        double rows[3][3];
    };
    // The file gives the first two rows; the third is their cross product. For (0,1,0) and
    // (0,0,-1) it is (-1,0,0). The last case shows that nothing is scaled to unit length: (2,0,0)
    // x (0,2,0) gives (0,0,4), and the rows keep their length of 2.
    const Case cases[] = {
        {"1\\0\\0\\0\\1\\0", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"0\\1\\0\\0\\0\\-1", {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}},
        {"2\\0\\0\\0\\2\\0", {{2, 0, 0}, {0, 2, 0}, {0, 0, 4}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.orientation);
        OpenFile file(mr().set(0x00200037, c.orientation));
        file.processor.getOrientation(file.acquisition());
        for (uint16_t r = 0; r < 3; ++r)
            for (uint16_t k = 0; k < 3; ++k)
                EXPECT_DOUBLE_EQ(file.acquisition().getDirCos(r, k), c.rows[r][k]) << r << "," << k;
    }
}

TEST(DicomAttributes, PixelSpacingIsRowSpacingThenColumnSpacing)
{
    // The two values differ so that swapped axes would show. The 0.7 is expected as double(0.7f)
    // because it has passed through a float, which cannot hold it exactly; 0.5 is exact in both
    // types. The element has no third value, and z is expected to be 1.
    OpenFile file(mr().set(0x00280030, "0.5\\0.7"));
    file.processor.getPixelSpacing(file.acquisition());
    // x is the distance between columns (second value), y between rows (first).
    EXPECT_DOUBLE_EQ(file.acquisition().getPixelSpacing(0), double(0.7f));
    EXPECT_DOUBLE_EQ(file.acquisition().getPixelSpacing(1), 0.5);
    EXPECT_DOUBLE_EQ(file.acquisition().getPixelSpacing(2), 1.0);
}

TEST(DicomAttributes, PixelSpacingOfZeroOrBelowIsRefused)
{
    // Zero and negative values appear in either position, so checking only one of the two spacings
    // would not pass.
    for (const char* spacing : {"0\\0", "0.5\\0", "-0.5\\0.7", "0.5\\-1"})
    {
        SCOPED_TRACE(spacing);
        OpenFile file(mr().set(0x00280030, spacing));
        try
        {
            file.processor.getPixelSpacing(file.acquisition());
            // Reached only if the call returns normally, since a refusal jumps to the handler
            // below.
            ADD_FAILURE() << "accepted";
        }
        catch (const std::runtime_error& e)
        {
            const std::string what = e.what();
            // A result of 0 from rfind with start position 0 means that the text begins with this
            // prefix. The spacings printed after it are not compared, so their number format is
            // free to change.
            EXPECT_EQ(what.rfind("felnDicomProcessor::getPixelSpacing -> The Pixel Spacing (0028,0030) of " + file.path +
                                     " puts its rows ",
                                 0),
                      0u)
                << what;
            EXPECT_NE(what.find("both spacings must be above 0!"), std::string::npos) << what;
        }
    }
}

TEST(DicomAttributes, OriginIsImagePositionOfASingleFrame)
{
    OpenFile file(mr().set(0x00200032, "-12.5\\30\\4.25"));
    file.processor.getImageOrigin(file.acquisition());
    EXPECT_DOUBLE_EQ(file.acquisition().getOrigin(0), -12.5);
    EXPECT_DOUBLE_EQ(file.acquisition().getOrigin(1), 30.0);
    EXPECT_DOUBLE_EQ(file.acquisition().getOrigin(2), 4.25);
}

// Windows are given in real values; the voxels hold real value minus a
// negative minimum (here from the Rescale Intercept), and so do the centres.
TEST(DicomAttributes, WindowCentresAreShiftedByANegativeRawMinimum)
{
    struct Case
    {
        std::string centres, widths, intercept;
        std::vector<int32_t> expectedCentres, expectedWidths;
    };
    // With intercept -1024 the centre 40 becomes 40 + 1024 = 1064 and 400 becomes 1424, while the
    // widths stay as they are, being differences. Fractions are cut towards zero, not rounded
    // down: 40.7 gives 40 and -40.7 gives -40, not -41.
    const Case cases[] = {
        {"40\\400", "400\\2000", "-1024", {1064, 1424}, {400, 2000}},
        {"40\\400", "400\\2000", "0", {40, 400}, {400, 2000}},
        {"40.7", "80.9", "0", {40}, {80}},
        {"-40.7", "80", "0", {-40}, {80}},
    };
    const auto folder = freshFolder("windowshift");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.centres + " intercept " + c.intercept);
        writeDicom(folder / "slice.dcm", mr().set(0x00281050, c.centres).set(0x00281051, c.widths)
                                             .set(0x00281053, "1").set(0x00281052, c.intercept));
        const auto volume = importVolume(folder / "slice.dcm");
        EXPECT_EQ(volume->getVOILUTWindowCenter(), c.expectedCentres);
        EXPECT_EQ(volume->getVOILUTWindowWidth(), c.expectedWidths);
    }
}

TEST(DicomAttributes, UnequalWindowCountsEmptyBothListsWithOneMessage)
{
    OpenFile file(mr().set(0x00281050, "40\\400").set(0x00281051, "400"));
    // Filled beforehand, so that empty lists afterwards prove that the getter cleared them and did
    // not merely leave them untouched.
    file.acquisition().setVOILUTWindowCenter({7});
    file.acquisition().setVOILUTWindowWidth({8});
    // Capturing starts right before the call, and the whole output is compared, so a message
    // printed twice would fail.
    testing::internal::CaptureStdout();
    file.processor.getPixelStorageValueInterpretation(file.acquisition());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "The number of window centers is different from the number of window widths.\n");
    EXPECT_TRUE(file.acquisition().getVOILUTWindowCenter().empty());
    EXPECT_TRUE(file.acquisition().getVOILUTWindowWidth().empty());
}

TEST(DicomAttributes, PerFrameWindowsRepeatThePreviousFrameWhenAFrameHasNone)
{
    DicomSlice slice = mr();
    slice.frames = 3;
    // Run again after the frame count is set, because mr() filled the pixels while the slice still
    // had its default count.
    slice.ramp(0);
    // One pair of centre and width per frame. The second frame has empty texts, so it takes 50 and
    // 350 from the first, and the lists keep one entry per frame.
    slice.frameWindows = {{"50", "350"}, {"", ""}, {"60", "400"}};
    const auto file = freshFolder("frameWindows") / "frames.dcm";
    writeDicom(file, slice);
    const auto volume = importVolume(file);
    EXPECT_EQ(volume->getVOILUTWindowCenter(), (std::vector<int32_t>{50, 50, 60}));
    EXPECT_EQ(volume->getVOILUTWindowWidth(), (std::vector<int32_t>{350, 350, 400}));
}

TEST(DicomAttributes, ModalityTextCarriesTheAcquisitionContrast)
{
    struct Case
    {
        std::optional<std::string> contrast;
        std::optional<std::string> privateContrast;
        std::string expected;
    };
    // A contrast is joined to the modality with a hyphen, and without one no hyphen is left over.
    // "DIFFUSION" has 9 characters; DICOM pads texts to an even length, and that trailing space
    // stays in the result.
    const Case cases[] = {
        {std::string("T2"), std::nullopt, "MR-T2"},
        {std::nullopt, std::nullopt, "MR"},
        {std::nullopt, std::string("DIFFUSION"), "MR-DIFFUSION "},
        {std::nullopt, std::string(""), "MR"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        DicomSlice slice = mr();
        if (c.contrast)
            slice.set(0x00089209, *c.contrast);
        slice.privateContrast = c.privateContrast;
        OpenFile file(slice);
        file.processor.getPatientInfo(file.acquisition());
        EXPECT_EQ(file.acquisition().m_modality, c.expected);
    }
}

TEST(DicomAttributes, PatientTextsAndBirthDate)
{
    // The texts of even length come back unchanged, but "Brain MRI" has 9 characters and is
    // expected with its padding space.
    OpenFile file(mr()
                      .set(0x00100030, "19800521")
                      .set(0x00080080, "Hospital")
                      .set(0x00081090, "Scanner 3T")
                      .set(0x0008103E, "T1 axial")
                      .set(0x00100020, "P-0042")
                      .set(0x00081030, "Brain MRI"));
    felnAcquisition& acquisition = file.acquisition();
    file.processor.getPatientInfo(acquisition);
    EXPECT_EQ(acquisition.getPatientBirthDate(), "21/05/1980");
    EXPECT_EQ(acquisition.getInstitutionName(), "Hospital");
    EXPECT_EQ(acquisition.getManufacturesModel(), "Scanner 3T");
    EXPECT_EQ(acquisition.getSeriesDescription(), "T1 axial");
    EXPECT_EQ(acquisition.getPatientID(), "P-0042");
    EXPECT_EQ(acquisition.getStudyDescription(), "Brain MRI ");

    // The date is rebuilt as day/month/year from fixed positions, so 198005 leaves the day empty
    // but keeps its slash. Each further file has a folder name of its own, as the earlier ones are
    // still open in this test.
    OpenFile partial(mr().set(0x00100030, "198005"), "partialdate");
    partial.processor.getPatientInfo(partial.acquisition());
    EXPECT_EQ(partial.acquisition().getPatientBirthDate(), "/05/1980");

    OpenFile empty(mr().set(0x00100030, ""), "emptydate");
    empty.processor.getPatientInfo(empty.acquisition());
    EXPECT_EQ(empty.acquisition().getPatientBirthDate(), "");

    // Four digits end before the month, and this is expected to surface as std::out_of_range;
    // callers of getPatientInfo have to reckon with it. An empty date, in contrast, gives an empty
    // text.
    OpenFile shortDate(mr().set(0x00100030, "1980"), "shortdate");
    EXPECT_THROW(shortDate.processor.getPatientInfo(shortDate.acquisition()), std::out_of_range);
}

TEST(DicomAttributes, PrintDicomInfoOfABareFilePrintsOnlyTheImageLines)
{
    DicomSlice slice;
    // With the modality removed, the file has no patient or series text to print, and the exact
    // comparison below would show any line printed for an absent element.
    slice.remove(0x00080060).ramp(0);
    const auto path = (freshFolder("info") / "bare.dcm").string();
    writeDicom(path, slice);
    felnCTDicomProcessor processor(path);
    processor.createGDCMDicomReader(path);
    processor.createAcquisition();
    // The pixel format is read before capturing starts, so that only what printDicomInfo() itself
    // writes is compared.
    processor.getPixelFormat(*static_cast<felnAcquisition*>(processor.getAcquisition()));
    testing::internal::CaptureStdout();
    processor.printDicomInfo();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "************************* Dicom Info *************************\n"
              "Number Of Dimensions: 2\n"
              "Pixel Representation: 1\n"
              "Scalar Type: 5, INT16\n"
              "PhotometricInterpretation: 2\n" +
                  std::string(62, '*') + "\n");
}
