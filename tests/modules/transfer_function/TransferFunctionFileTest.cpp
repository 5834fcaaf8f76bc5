// The ".tff" text: the exact text written, strict reading of malformed files
// (refused whole, the curves untouched, the user told), failed saves, and
// the six compiled-in presets.
#include "tests/modules/transfer_function/EditorTestSupport.h"
#include "tests/shell/ModalCloser.h"

#include "modules/visualization/submodules/volume_renderer/transfer_function/TransferFunctionFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <string>

namespace
{
using Curves = TransferFunctionFile::Curves;

// Also reads the compiled-in presets, as QFile accepts ":/" paths. A file that cannot be opened
// gives the same empty string as an empty file, so callers compare with text that is not empty.
QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The bytes go out unchanged, without newline translation. The file is closed when the function
// returns, so it can be read right away; a failed open ends only this helper, not the calling
// test.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Red, green, blue, opacity: the same order as the indices of Curves. Each curve is a flat list of
// x and y in turn, two values per point.
std::vector<std::vector<float>> curvesOf(const GradientEditor& editor)
{
    return {editor.getRedPointsAsVector(), editor.getGreenPointsAsVector(), editor.getBluePointsAsVector(),
            editor.getAlphaPointsAsVector()};
}

/// Equal to six significant digits.
bool sameToSixDigits(double a, double b)
{
    // The tolerance is relative for magnitudes above 1 and a fixed 5e-6 below, so values near 0
    // need not match to a vanishing margin. 1/3 against 0.333333 differs by about 3.3e-7 and
    // passes.
    return std::fabs(a - b) <= 5e-6 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

// Gives each test a shown editor with its starting curves and an empty folder of its own.
class TransferFunctionFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        feln_test::widgetApplication();
        ASSERT_TRUE(folder.isValid());
        feln_test::showEditor(editor);
    }

    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    QTemporaryDir folder; // removed with its files at the end of each test
    // Members are constructed in the order of their declaration, and a widget needs an existing
    // QApplication. This one therefore has to stay above the editor.
    feln_test::ApplicationFirst application;
    GradientEditor editor;
};
} // namespace

TEST(TransferFunctionText, IsFourBlocksOfCountsAndPointsInSixSignificantDigits)
{
    Curves curves;
    // Six values are three points, so the block starts with 3. An empty curve still writes its
    // count of 0, because the reader finds the blocks by position alone.
    curves[0] = {0.0, 1.0, 1.0 / 3.0, 0.5, 1.0, 0.0};
    curves[1] = {};
    curves[2] = {0.123456789, 1e-7, 0.9999999, 2.5e-5};
    curves[3] = {0.0, 1.0, 1.0, 0.0};
    // Six digits shorten 0.123456789 to 0.123457 and round 0.9999999 up to 1, while very small
    // values switch to exponent notation, such as 1e-07.
    EXPECT_EQ(TransferFunctionFile::format(curves).toStdString(),
              "3\n0 1\n0.333333 0.5\n1 0\n"
              "0\n"
              "2\n0.123457 1e-07\n1 2.5e-05\n"
              "2\n0 1\n1 0\n");
}

TEST(TransferFunctionText, MalformedTextIsRefusedWholeWithAReason)
{
    // reasonPart is only a fragment of the expected message, so the rest of the wording can change
    // without breaking the test.
    struct Case
    {
        const char* name;
        const char* text;
        const char* reasonPart;
    };
    // A wrong count shifts the reading of what follows, so the error may surface far from its
    // cause. With a red count of 3, red takes 0 1, 1 0 and 1 0, green and blue then read one point
    // each, and the text runs out inside opacity. With a red count of 1, green reads 0 1, blue
    // gets the count 0, opacity takes 1 0, and numbers are left over.
    const Case cases[] = {
        {"empty", "", "empty"},
        {"only whitespace", " \n\t\n", "empty"},
        {"truncated in a block", "2\n0 1\n1 0\n2\n0 1\n1", "ends inside the green block"},
        {"missing blocks", "2\n0 1\n1 0\n", "ends before the green block"},
        {"count larger than its points", "3\n0 1\n1 0\n1\n0 1\n1\n0 1\n1\n0 1\n", "ends inside the opacity block"},
        {"count smaller than its points", "1\n0 1\n1 0\n1\n0 1\n1\n0 1\n1\n0 1\n", "follow the opacity block"},
        {"numbers after a word after the last block", "1\n0 1\n1\n0 1\n1\n0 1\n1\n0 1\n0.5\n# note\n",
         "follow the opacity block"},
        {"word in a coordinate", "1\n0 one\n1\n0 1\n1\n0 1\n1\n0 1\n", "not a number: \"one\""},
        {"not a number", "1\nnan 1\n1\n0 1\n1\n0 1\n1\n0 1\n", "not a number"},
        {"infinite", "1\n0 inf\n1\n0 1\n1\n0 1\n1\n0 1\n", "not a number"},
        {"negative count", "-1\n1\n0 1\n1\n0 1\n1\n0 1\n", "red block is not a whole number"},
        {"fractional count", "1.5\n0 1\n1\n0 1\n1\n0 1\n1\n0 1\n", "not a whole number"},
        {"binary", "\x01\x02\x03", "red block is not a whole number"},
    };
    for (const Case& c : cases)
    {
        Curves curves;
        // A marker that a refused parse must leave in place, showing that curves read before the
        // error are not handed out.
        curves[0] = {0.25, 0.75};
        QString reason;
        EXPECT_FALSE(TransferFunctionFile::parse(QString::fromLatin1(c.text), curves, reason)) << c.name;
        EXPECT_TRUE(reason.contains(QString::fromLatin1(c.reasonPart))) << c.name << ": " << reason.toStdString();
        EXPECT_EQ(curves[0], std::vector<double>({0.25, 0.75})) << c.name << ": the output is left as it was";
    }
}

TEST(TransferFunctionText, TextAfterTheOpacityBlockIsNotRead)
{
    // The format's reader stops after the opacity block: a comment, or any
    // words, after it change nothing.
    const char* texts[] = {
        "1\n0 1\n1\n0 1\n1\n0 1\n2\n0 1\n1 0\n# saved by hand\n",
        "1\n0 1\n1\n0 1\n1\n0 1\n2\n0 1\n1 0\nextra words 3 4\n",
        "1 0 1 1 0 1 1 0 1 2 0 1 1 0 #",
    };
    // The last text has its tokens on a single line: one point each for red, green and blue, two
    // for opacity, then the comment sign. Checking the first and the last curve shows that the
    // words behind did not disturb the blocks.
    for (const char* text : texts)
    {
        Curves curves;
        QString reason;
        ASSERT_TRUE(TransferFunctionFile::parse(QString::fromLatin1(text), curves, reason))
            << text << ": " << reason.toStdString();
        EXPECT_EQ(curves[0], std::vector<double>({0, 1})) << text;
        EXPECT_EQ(curves[3], std::vector<double>({0, 1, 1, 0})) << text;
    }
}

TEST(TransferFunctionText, AcceptsAnyLayoutOfTokensEmptyCurvesAndFractionsOutsideTheStrip)
{
    Curves curves;
    QString reason;
    // Read as tokens, this is 0 for an empty red, then 2 with 0 1 1 0 for green, 1 with 0.5 -0.25
    // for blue, and 1 with 0.15 2 for opacity. Fractions below 0 or above 1 are kept as they are,
    // not clamped.
    ASSERT_TRUE(TransferFunctionFile::parse(QStringLiteral("0 2 0 1 1 0\r\n 1 0.5 -0.25 \t 1\n1.5e-1 2"), curves,
                                            reason))
        << reason.toStdString();
    EXPECT_TRUE(curves[0].empty());
    EXPECT_EQ(curves[1], std::vector<double>({0, 1, 1, 0}));
    EXPECT_EQ(curves[2], std::vector<double>({0.5, -0.25}));
    EXPECT_EQ(curves[3], std::vector<double>({0.15, 2}));
}

TEST_F(TransferFunctionFileTest, SavingTheEditorsFirstCurvesWritesTheirExactText)
{
    // Each curve starts as a line from the bottom left to two thirds of the
    // height on the right (150 x 40 points scaled to the strip).
    const QString file = path("default.tff");
    ASSERT_TRUE(editor.saveToFile(file));
    // The second number of a point is measured from the top, so 1 is the bottom edge and 0.666667
    // lies two thirds of the way down.
    const std::string block = "2\n0 1\n1 0.666667\n";
    EXPECT_EQ(readText(file).toStdString(), block + block + block + block);
}

TEST_F(TransferFunctionFileTest, ThePresetDicomRmiNewLoadsAndSavesBackToSixSignificantDigits)
{
    // Attached before the load, so it sees each table the load sends out.
    feln_test::TableRecorder recorder(editor);
    ASSERT_TRUE(editor.loadFromFile(QStringLiteral(":/dicom_rmi_new")));
    EXPECT_EQ(recorder.tables.size(), 4u) << "one table per curve, the last one the loaded function";
    const QString file = path("rmi_new.tff");
    ASSERT_TRUE(editor.saveToFile(file));

    // Both texts are read without the editor, so the comparison covers the whole round trip:
    // preset into the editor, editor to file.
    Curves preset, saved;
    QString error;
    ASSERT_TRUE(TransferFunctionFile::read(QStringLiteral(":/dicom_rmi_new"), preset, error));
    ASSERT_TRUE(TransferFunctionFile::read(file, saved, error)) << error.toStdString();
    // Five points of x and y in turn. The first three colours start at the bottom, stay between
    // 0.8 and 0.3 in the middle and end at the top.
    const std::vector<double> grey = {0, 1, 0.3, 0.8, 0.8, 0.35, 0.85, 0.3, 1, 0};
    EXPECT_EQ(preset[0], grey);
    EXPECT_EQ(preset[3], std::vector<double>({0, 1, 1, 0}));
    for (int channel = 0; channel < 4; ++channel)
    {
        // An assertion, because the loop below indexes both curves by the preset's length.
        ASSERT_EQ(saved[channel].size(), preset[channel].size()) << "channel " << channel;
        for (std::size_t i = 0; i < preset[channel].size(); ++i)
            EXPECT_TRUE(sameToSixDigits(saved[channel][i], preset[channel][i]))
                << "channel " << channel << " value " << i << ": " << saved[channel][i] << " vs "
                << preset[channel][i];
    }
    // Stricter than the tolerance above: the number format and the line layout have to agree as
    // well.
    EXPECT_EQ(readText(file), readText(QStringLiteral(":/dicom_rmi_new"))) << "the very same text";
}

TEST_F(TransferFunctionFileTest, AFileSavedAtOneWidthLoadsAtItsFractionsAtAnother)
{
    editor.loadFromVectors({0.0f, 1.0f, 0.4f, 0.6f, 1.0f, 0.0f}, feln_test::TOP, feln_test::RAMP_UP,
                           feln_test::BOTTOM);
    const QString file = path("wide.tff");
    ASSERT_TRUE(editor.saveToFile(file));

    GradientEditor narrow;
    feln_test::showEditor(narrow, 250);
    // With equal widths the test would pass without proving that fractions, not pixels, are
    // stored.
    ASSERT_NE(narrow.getShadeWidget(ShadeWidget::SHADE_RED)->width(),
              editor.getShadeWidget(ShadeWidget::SHADE_RED)->width());
    ASSERT_TRUE(narrow.loadFromFile(file));
    const auto a = curvesOf(editor);
    const auto b = curvesOf(narrow);
    for (int channel = 0; channel < 4; ++channel)
    {
        ASSERT_EQ(a[channel].size(), b[channel].size());
        // Both editors hold fractions of their own strip, so the values agree up to the six digits
        // written to the file.
        for (std::size_t i = 0; i < a[channel].size(); ++i)
            EXPECT_NEAR(a[channel][i], b[channel][i], 5e-6) << "channel " << channel << " value " << i;
    }
}

TEST_F(TransferFunctionFileTest, AMalformedOrMissingFileIsRefusedInAMessageAndChangesNothing)
{
    // Each file breaks one rule: no text, a word in the second red point, a missing last opacity
    // point, and a red count one too small. missing.tff is never written, so opening it fails.
    writeText(path("empty.tff"), "");
    writeText(path("letters.tff"), "2\n0 1\nx 0\n2\n0 1\n1 0\n2\n0 1\n1 0\n2\n0 1\n1 0\n");
    writeText(path("truncated.tff"), "2\n0 1\n1 0\n2\n0 1\n1 0\n2\n0 1\n1 0\n2\n0 1\n");
    writeText(path("wrongcount.tff"), "1\n0 1\n1 0\n2\n0 1\n1 0\n2\n0 1\n1 0\n2\n0 1\n1 0\n");
    const char* names[] = {"empty.tff", "letters.tff", "truncated.tff", "wrongcount.tff", "missing.tff"};

    editor.loadFromVectors({0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0.0f}, feln_test::TOP, feln_test::RAMP_UP,
                           feln_test::BOTTOM);
    const auto before = curvesOf(editor);
    // Created after the starting curves are loaded, so their tables are not counted and the list
    // must still be empty at the end.
    feln_test::TableRecorder recorder(editor);
    for (const char* name : names)
    {
        // A new one for each file, so seen holds only the messages of this load.
        ModalCloser closer;
        EXPECT_FALSE(editor.loadFromFile(path(name))) << name;
        // Lets a message that was posted rather than shown at once appear before the messages are
        // counted.
        QApplication::processEvents();
        ASSERT_EQ(closer.seen.size(), 1) << name << ": the user is told once";
        // An entry is the title and the text joined by "|". The text has to name the file, so the
        // user knows which one was refused.
        EXPECT_TRUE(closer.seen.at(0).startsWith(QStringLiteral("Load transfer function|")));
        EXPECT_TRUE(closer.seen.at(0).contains(path(name))) << closer.seen.at(0).toStdString();
        EXPECT_EQ(curvesOf(editor), before) << name << ": the curves are untouched";
    }
    EXPECT_TRUE(recorder.tables.empty()) << "and no table reaches the views";
}

TEST_F(TransferFunctionFileTest, AFailedSaveSaysSo)
{
    ModalCloser closer;
    // Opening a file for writing does not create missing folders, so this path fails without
    // depending on access rights.
    EXPECT_FALSE(editor.saveToFile(path("no/such/folder/tf.tff")));
    QApplication::processEvents();
    ASSERT_EQ(closer.seen.size(), 1);
    EXPECT_TRUE(closer.seen.at(0).startsWith(QStringLiteral("Save transfer function|The transfer function could not "
                                                             "be saved to")));
}

TEST_F(TransferFunctionFileTest, AZeroCountGivesAnEmptyCurveThatSamplesAsZero)
{
    // Red has no points; the other three run along the top edge from (0, 0) to (1, 0), which is
    // the full value over the whole width.
    writeText(path("nored.tff"), "0\n2\n0 0\n1 0\n2\n0 0\n1 0\n2\n0 0\n1 0\n");
    feln_test::TableRecorder recorder(editor);
    ASSERT_TRUE(editor.loadFromFile(path("nored.tff")));
    EXPECT_TRUE(editor.getRedPointsAsVector().empty());
    EXPECT_EQ(editor.getGreenPointsAsVector(), feln_test::TOP);
    // Channel 0 is red and must be 0 in each entry, while green stays high. An empty curve thus
    // neither keeps old values nor affects its neighbour.
    for (int i = 0; i < GradientEditor::TABLE_ENTRIES; ++i)
    {
        ASSERT_EQ(recorder.last(i, 0), 0) << "entry " << i;
        ASSERT_GT(recorder.last(i, 1), 200) << "entry " << i;
    }
}

TEST_F(TransferFunctionFileTest, EveryPresetLoadsWithItsPointCounts)
{
    struct Preset
    {
        const char* resource;
        std::size_t counts[4];
    };
    // Counts are points per curve in the order red, green, blue, opacity.
    const Preset presets[] = {
        {":/dicom_rmi_new", {5, 5, 5, 2}},       {":/dicom_rmi_initial", {2, 2, 2, 2}},
        {":/dicom_rmi", {2, 5, 2, 3}},           {":/dicom_pet", {4, 7, 7, 4}},
        {":/dicom_pet_hot_meta_blue", {4, 3, 5, 2}}, {":/dicom_pet_20_step", {30, 34, 30, 2}},
    };
    // The same editor loads the presets one after another. The exact sizes therefore also show
    // that a load replaces the previous curves instead of adding to them.
    for (const Preset& preset : presets)
    {
        ASSERT_TRUE(editor.loadFromFile(QString::fromLatin1(preset.resource))) << preset.resource;
        const auto curves = curvesOf(editor);
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_EQ(curves[channel].size(), 2 * preset.counts[channel]) << preset.resource << " channel " << channel;
    }
}

TEST_F(TransferFunctionFileTest, TheInitialPresetPutsEveryPointInTheTopLeftCorner)
{
    feln_test::TableRecorder recorder(editor);
    ASSERT_TRUE(editor.loadFromFile(QStringLiteral(":/dicom_rmi_initial")));
    // Value 0 is the bottom row and the top row comes out above 200, so the first entry has to be
    // high in each channel.
    for (int c = 0; c < 4; ++c)
        EXPECT_GT(recorder.last(0, c), 200) << "column 0 takes the top row, channel " << c;
    for (int i = 0; i < GradientEditor::TABLE_ENTRIES; ++i)
    {
        // Strip column that a table entry falls into, rounded down. In a strip of 128 pixels with
        // 256 entries, entries 0 and 1 would share column 0 and entry 2 would be in column 1. Only
        // entries beyond column 0 must be 0, so the test holds at other widths too.
        const long long column = static_cast<long long>(i) * editor.getShadeWidget(ShadeWidget::SHADE_RED)->width() /
                                 GradientEditor::TABLE_ENTRIES;
        if (column > 0)
        {
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(recorder.last(i, c), 0) << "entry " << i << " channel " << c;
        }
    }
}

TEST_F(TransferFunctionFileTest, TheStaircasePresetHasFlatStepsOnTheGridOf255ths)
{
    Curves curves;
    QString error;
    ASSERT_TRUE(TransferFunctionFile::read(QStringLiteral(":/dicom_pet_20_step"), curves, error));
    // Only the three colour curves are staircases; the opacity curve of this preset has just two
    // points.
    for (int channel = 0; channel < 3; ++channel)
    {
        // The second loop starts at the second point and advances two points at a time, comparing
        // the x of a point with that of the next. With 30 points, or 60 values, i runs from 2 to
        // 54 and checks 14 edges; the bound keeps the last point out, since it has no partner.
        const std::vector<double>& c = curves[channel];
        for (double value : c)
            EXPECT_NEAR(value * 255, std::round(value * 255), 1e-6) << "a multiple of 1/255";
        // Between the end points the curve alternates step edges one 255th wide and flat runs.
        for (std::size_t i = 2; i + 3 < c.size(); i += 4)
            EXPECT_NEAR((c[i + 2] - c[i]) * 255, 1.0, 1e-6) << "channel " << channel << " edge at " << c[i];
    }
}
