// The diagnostic lines (class and operation, arrow, message) on the stream
// each belongs to, and the failure that keeps the location apart from the
// user's words.

#include "utilities/Diagnostics.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
// What one write left on each stream, kept apart so that a line on the wrong stream fails the
// comparison.
struct Captured
{
    std::string out;
    std::string err;
};

// Redirects both streams, runs write and collects the text. gtest allows one capture per stream at
// a time, so write must not start a capture of its own.
template <typename Write>
Captured capture(Write write)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    write();
    Captured captured;
    captured.out = testing::internal::GetCapturedStdout();
    captured.err = testing::internal::GetCapturedStderr();
    return captured;
}
} // namespace

TEST(Diagnostics, LinesHaveTheirExactBytesOnTheirOwnStream)
{
    struct Case
    {
        const char* label;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*write)();
        const char* out;
        const char* err;
    };
    // Each row names both streams: the one not written to must stay empty. The rows cover the
    // three arrows, kLong as "-->>", kShort as "->" and kFile as "-->", with one space on either
    // side, which stays even when the text is empty.
    const Case cases[] = {
        {"out, long arrow",
         [] {
             feln::console::out("felnAbstractRender::addSubRenderer", feln::arrow::kLong, "Try to add a null pointer!");
         },
         "felnAbstractRender::addSubRenderer -->> Try to add a null pointer!\n", ""},
        {"err, short arrow",
         [] {
             feln::console::err("felnAcquisition::getDimensions", feln::arrow::kShort, "Index out of range! Value = 7");
         },
         "", "felnAcquisition::getDimensions -> Index out of range! Value = 7\n"},
        {"out, file arrow",
         [] {
             feln::console::out("NiftiFileLoaderDiffusionAcquisition", feln::arrow::kFile,
                                "It was not possible to open the file a.bval");
         },
         "NiftiFileLoaderDiffusionAcquisition --> It was not possible to open the file a.bval\n", ""},
        {"err, empty text", [] { feln::console::err("MainWindow::getTool", feln::arrow::kLong, ""); }, "",
         "MainWindow::getTool -->> \n"},
        {"plain line out", [] { feln::console::outLine("There are 2 different volume data"); },
         "There are 2 different volume data\n", ""},
        {"plain line err", [] { feln::console::errLine("Skipping a.dcm."); }, "", "Skipping a.dcm.\n"},
        {"joined numbers as the stream prints them",
         [] {
             // The same values go through the stream and through joined(), and both lines must
             // match. std::to_string would differ here: it turns 0.1f into 0.100000 and -2.5e-7
             // into -0.000000.
             std::cout << "grad " << 0.1f << " " << -2.5e-7 << " " << 3 << "\n";
             feln::console::outLine(feln::console::joined("grad ", 0.1f, " ", -2.5e-7, " ", 3));
         },
         "grad 0.1 -2.5e-07 3\ngrad 0.1 -2.5e-07 3\n", ""},
        {"failure out",
         [] { feln::console::out(feln::Failure("felnDicomReader::importDicomImage", "Failed to read: a.dcm")); },
         "felnDicomReader::importDicomImage -> Failed to read: a.dcm\n", ""},
        {"foreign exception err", [] { feln::console::err(std::runtime_error("plain words")); }, "", "plain words\n"},
    };
    for (const Case& c : cases)
    {
        // Adds the label to every failure message of this round, since the comparisons themselves
        // do not say which row they belong to.
        SCOPED_TRACE(c.label);
        const Captured captured = capture(c.write);
        EXPECT_EQ(captured.out, c.out);
        EXPECT_EQ(captured.err, c.err);
    }
}

TEST(Diagnostics, LinesKeepTheirPlaceAmongTheStreamsOtherWrites)
{
    const Captured captured = capture([] {
        // No newline and no flush here: the diagnostic line must still come out after these words.
        // If it went round the buffer of std::cout, it could overtake them.
        std::cout << "before ";
        feln::console::out("A::b", feln::arrow::kShort, "x");
        std::cout << "after" << std::endl;
        std::cerr << "e1 ";
        feln::console::err("C::d", feln::arrow::kLong, "y");
    });
    EXPECT_EQ(captured.out, "before A::b -> x\nafter\n");
    EXPECT_EQ(captured.err, "e1 C::d -->> y\n");
}

TEST(Diagnostics, LinesOfTwoThreadsDoNotInterleaveWithinALine)
{
    // Written piece by piece (class, arrow, message, end), lines of two threads
    // come out cut into each other.
    constexpr int kLines = 3000;
    // The expected lines are compared with what std::getline returns, which has the newline
    // removed, so line() must not append one.
    const std::string first = feln::console::line("FirstClass::operation", feln::arrow::kShort, std::string(40, 'a'));
    const std::string second = feln::console::line("SecondClass::operation", feln::arrow::kLong, std::string(40, 'b'));
    // Both threads run inside the capture. The lambdas need no capture of kLines because it is a
    // compile-time constant.
    const Captured captured = capture([] {
        auto writer = [](const char* location, std::string_view arrow, char fill) {
            for (int i = 0; i < kLines; ++i)
                feln::console::out(location, arrow, std::string(40, fill));
        };
        std::thread a(writer, "FirstClass::operation", feln::arrow::kShort, 'a');
        std::thread b(writer, "SecondClass::operation", feln::arrow::kLong, 'b');
        // Both threads must end before capture() reads the streams back, or late lines would be
        // missing from the counts. A std::thread destroyed without join would also end the
        // program.
        a.join();
        b.join();
    });
    std::istringstream lines(captured.out);
    int firsts = 0, seconds = 0, others = 0;
    // Each line falls into exactly one count. A line cut by the other thread, or an empty one left
    // by two newlines in a row, matches neither expected text and lands in others.
    for (std::string line; std::getline(lines, line);)
        (line == first ? firsts : line == second ? seconds : others)++;
    // Checking the exact counts as well as others == 0 also catches lines that were lost as a
    // whole.
    EXPECT_EQ(firsts, kLines);
    EXPECT_EQ(seconds, kLines);
    EXPECT_EQ(others, 0);
}

TEST(Diagnostics, AFailureKeepsItsLocationApartFromTheUsersText)
{
    // One object gives three views: what() is the whole line, location() the part before the arrow
    // and text() the part meant for the user. Without an arrow argument the short one is used.
    const feln::Failure failure("felnDicomReader::createDicomProcessor", "Can't handle this modality: XA");
    EXPECT_STREQ(failure.what(), "felnDicomReader::createDicomProcessor -> Can't handle this modality: XA");
    EXPECT_EQ(failure.location(), "felnDicomReader::createDicomProcessor");
    EXPECT_EQ(failure.text(), "Can't handle this modality: XA");
    EXPECT_EQ(feln::textOf(failure), "Can't handle this modality: XA");

    // The arrow only changes what(); the text stays free of it.
    const feln::Failure long_arrow("FiberClusterSet::saveFibers", "No vertices!", feln::arrow::kLong);
    EXPECT_STREQ(long_arrow.what(), "FiberClusterSet::saveFibers -->> No vertices!");
    EXPECT_EQ(long_arrow.text(), "No vertices!");

    // Handlers of the standard types still catch it, and read the whole line.
    try
    {
        // The thrown object is a copy of failure, so the parts must survive copying.
        throw failure;
    }
    catch (const std::runtime_error& caught)
    {
        EXPECT_STREQ(caught.what(), failure.what());
        // The static type here is only std::runtime_error, yet textOf must still find the user's
        // text, and so has to look at the object's real type.
        EXPECT_EQ(feln::textOf(caught), failure.text());
    }
    // A failure of another standard kind is caught as that kind.
    try
    {
        // std::out_of_range is a std::logic_error and not a std::runtime_error, so the handler
        // above would not catch this one. textOf has to recognise this second kind of failure too.
        throw feln::OutOfRangeFailure("felnDicomProcessor::getPatientInfo",
                                      "Patient's Birth Date \"1990\" is too short");
    }
    catch (const std::out_of_range& caught)
    {
        EXPECT_STREQ(caught.what(), "felnDicomProcessor::getPatientInfo -> Patient's Birth Date \"1990\" is too short");
        EXPECT_EQ(feln::textOf(caught), "Patient's Birth Date \"1990\" is too short");
    }
    // Any other exception is told to the user as it is.
    EXPECT_EQ(feln::textOf(std::out_of_range("index 7")), "index 7");
}

TEST(Diagnostics, AWrappedCauseKeepsItsLineAndItsText)
{
    struct Case
    {
        const char* label;
        // An exception_ptr lets one table hold exceptions of different types without slicing them
        // to a common base.
        std::exception_ptr cause;
        const char* what;
        const char* text;
    };
    const Case cases[] = {
        {"failure",
         std::make_exception_ptr(feln::Failure("felnDicomProcessor::createGDCMDicomReader", "Failed to read: a")),
         "felnDicomProcessor::processDirectory -> felnDicomProcessor::createGDCMDicomReader -> Failed to read: a",
         "Failed to read: a"},
        {"plain", std::make_exception_ptr(std::runtime_error("The slices of the series are not parallel")),
         "felnDicomProcessor::processDirectory -> The slices of the series are not parallel",
         "The slices of the series are not parallel"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        try
        {
            // Rethrowing brings back the original type, so wrapping() receives a base reference to
            // either a Failure or a plain runtime_error, as in a real handler.
            std::rethrow_exception(c.cause);
        }
        catch (const std::exception& cause)
        {
            // Wrapping puts the new location before the cause's whole line, so what() reads as a
            // chain of locations, outermost first. The text skips the whole chain: for the first
            // row it is just "Failed to read: a".
            const feln::Failure wrapped = feln::Failure::wrapping("felnDicomProcessor::processDirectory", cause);
            EXPECT_STREQ(wrapped.what(), c.what);
            // The location is that of the wrapper, not of the cause.
            EXPECT_EQ(wrapped.location(), "felnDicomProcessor::processDirectory");
            EXPECT_EQ(wrapped.text(), c.text);
        }
    }
}
