#include "shell/framework/ProgressDialog.h"

#include <iostream>

ProgressDialog::ProgressDialog() : m_task([] {}) {}

ProgressDialog::~ProgressDialog() = default;

int ProgressDialog::getCurrentPercentage() const
{
    return m_currentPercentage.load();
}

void ProgressDialog::setCurrentPercentage(int percentage)
{
    m_currentPercentage.store(percentage);
}

int ProgressDialog::getMinPercentage() const
{
    return m_minPercentage;
}

void ProgressDialog::setMinPercentage(int percentage)
{
    m_minPercentage = percentage;
}

int ProgressDialog::getMaxPercentage() const
{
    return m_maxPercentage;
}

void ProgressDialog::setMaxPercentage(int percentage)
{
    m_maxPercentage = percentage;
}

std::string ProgressDialog::getLabelText() const
{
    return m_labelText;
}

void ProgressDialog::setLabelText(const std::string& text)
{
    m_labelText = text;
}

std::string ProgressDialog::getTitleText() const
{
    return m_titleText;
}

void ProgressDialog::setTask(const std::function<void()>& task)
{
    m_task = task;
}

void ProgressDialog::executeTask()
{
    m_taskFinished.store(false);
    m_taskFailed.store(false);
    m_taskErrorText.clear();
    // The finished flag must be set whatever the task does: the GUI thread
    // polls it and would wait for ever. An exception escaping a worker thread
    // would end the process, so it is recorded for the caller instead.
    try {
        if (m_task)
            m_task();
        else
            throw std::bad_function_call();
    } catch (const std::exception& exception) {
        m_taskErrorText = exception.what();
        m_taskFailed.store(true);
    } catch (...) {
        m_taskErrorText = "unknown exception";
        m_taskFailed.store(true);
    }
    if (m_taskFailed.load())
        std::cerr << "ProgressDialog::executeTask -->> The task failed: " << m_taskErrorText << std::endl;
    m_taskFinished.store(true);
}

bool ProgressDialog::isTaskFinished() const
{
    return m_taskFinished.load();
}

void ProgressDialog::resetState()
{
    m_taskFinished.store(false);
}

bool ProgressDialog::hasTaskFailed() const
{
    return m_taskFailed.load();
}

std::string ProgressDialog::getTaskErrorText() const
{
    // Meant to be read once start() returned: the text is written before the
    // finished flag is stored, and the GUI thread has seen that flag set.
    return m_taskErrorText;
}
