/*
 * Turns the four channel curves into text and back, and moves that text to and from disk. Loading
 * runs from read through parse; saving runs from write through format to SafeFile. Blocks carry no
 * tag in the text, so a channel is known only by its position, and format and parse must both walk
 * channels 0 to 3 in the same order. Failures come back as false plus a message; parse supplies a
 * fragment that read wraps into a full sentence.
 */
#include "modules/visualization/submodules/volume_renderer/transfer_function/TransferFunctionFile.h"
#include "utilities/SafeFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <cmath>

const char* TransferFunctionFile::channelName(int channel)
{
    switch (channel)
    {
    case RED:
        return "red";
    case GREEN:
        return "green";
    case BLUE:
        return "blue";
    // Takes ALPHA and also every value outside the enum, so the result is never null.
    default:
        return "opacity";
    }
}

QString TransferFunctionFile::format(const Curves& curves)
{
    QString text;
    QTextStream stream(&text);
    // QTextStream's defaults: smart notation, six significant digits.
    for (const std::vector<double>& curve : curves)
    {
        // Integer division drops an unpaired last value: 5 numbers give a count of 2 and two
        // lines.
        const std::size_t count = curve.size() / 2;
        stream << static_cast<unsigned int>(count) << '\n';
        for (std::size_t i = 0; i < count; ++i)
            stream << curve[2 * i] << ' ' << curve[2 * i + 1] << '\n';
    }
    stream.flush();
    return text;
}

bool TransferFunctionFile::parse(const QString& text, Curves& curves, QString& reason)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList tokens = text.split(whitespace, Qt::SkipEmptyParts);
    if (tokens.isEmpty())
    {
        reason = QStringLiteral("the file is empty");
        return false;
    }
    // Filled apart from the caller's curves and moved over after the last check, so a failure
    // halfway cannot leave new and old channels mixed.
    Curves read;
    int next = 0;
    for (int channel = 0; channel < 4; ++channel)
    {
        const QString name = QString::fromLatin1(channelName(channel));
        if (next >= tokens.size())
        {
            reason = QStringLiteral("the file ends before the %1 block").arg(name);
            return false;
        }
        bool ok = false;
        const QString& countToken = tokens.at(next++);
        // A count that is too small in one block can surface here for the next: after "1", "0 1",
        // "0.5 0" the 0.5 is taken as the green count and refused.
        const qlonglong count = countToken.toLongLong(&ok);
        if (!ok || count < 0)
        {
            reason = QStringLiteral("the point count of the %1 block is not a whole number from 0 up: \"%2\"")
                         .arg(name, countToken);
            return false;
        }
        // Each point takes two more tokens: a count beyond what is left is a truncated file.
        if (count > (tokens.size() - next) / 2)
        {
            reason = QStringLiteral("the file ends inside the %1 block: %2 points announced, %3 numbers left")
                         .arg(name)
                         .arg(count)
                         .arg(tokens.size() - next);
            return false;
        }
        std::vector<double>& curve = read[channel];
        // The check above bounds count by the tokens left, so 2 * count cannot overflow and the
        // loop stays inside the list. With 5 tokens left, 5 / 2 = 2 points fit and a count of 3 is
        // refused.
        curve.reserve(static_cast<std::size_t>(2 * count));
        for (qlonglong i = 0; i < 2 * count; ++i)
        {
            const QString& token = tokens.at(next++);
            const double value = token.toDouble(&ok);
            if (!ok || !std::isfinite(value))
            {
                reason = QStringLiteral("a coordinate of the %1 block is not a number: \"%2\"").arg(name, token);
                return false;
            }
            curve.push_back(value);
        }
    }
    // What follows the opacity block is not read, as the format's reader
    // stops there (a trailing comment, say); but a number right after it
    // means a point count that does not match its points.
    bool number = false;
    if (next < tokens.size())
        tokens.at(next).toDouble(&number);
    if (number)
    {
        reason = QStringLiteral("%1 numbers follow the opacity block (a point count that does not match its points?)")
                     .arg(tokens.size() - next);
        return false;
    }
    curves = std::move(read);
    return true;
}

bool TransferFunctionFile::read(const QString& path, Curves& curves, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        error = QStringLiteral("The transfer-function file %1 could not be opened (%2).").arg(path, file.errorString());
        return false;
    }
    QTextStream stream(&file);
    const QString text = stream.readAll();
    // readAll reports no failure itself, so without this check a broken read would be parsed as a
    // shorter file.
    if (file.error() != QFileDevice::NoError)
    {
        error = QStringLiteral("The transfer-function file %1 could not be read (%2).").arg(path, file.errorString());
        return false;
    }
    QString reason;
    if (!parse(text, curves, reason))
    {
        error = QStringLiteral("The file %1 is not a transfer-function file: %2.").arg(path, reason);
        return false;
    }
    return true;
}

bool TransferFunctionFile::write(const QString& path, const Curves& curves, QString& error)
{
    std::string reason;
    if (SafeFile::write(path.toUtf8().toStdString(), format(curves).toUtf8().toStdString(), reason))
        return true;
    error = QStringLiteral("The transfer function could not be saved to %1 (%2).").arg(path, QString::fromStdString(reason));
    return false;
}
