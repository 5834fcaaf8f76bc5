#pragma once

#include <fstream>

/// Start-up log file "log.txt" in the working directory, opened for the
/// whole run. It appends, so a user's existing log is never truncated. When
/// the file cannot be opened the stream stays in its failed state and the
/// program runs on.
class Logger
{
public:
    Logger();
    ~Logger();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    bool isOpen() const;

private:
    std::ofstream m_logFile;
};
