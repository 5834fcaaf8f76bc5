/*
 * Ties the opening and closing of the log stream to the object's lifetime.
 */
#include "shell/Logger.h"

Logger::Logger() : m_logFile("log.txt", std::ios::out | std::ios::app) {}

Logger::~Logger()
{
    if (m_logFile.is_open())
        m_logFile.close();
}

bool Logger::isOpen() const
{
    return m_logFile.is_open();
}
