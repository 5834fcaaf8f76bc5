#pragma once

#include <QMessageBox>

/// A message box that ends itself `timeout` seconds after it is shown when
/// auto close is on. GUI thread only.
class CustomMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    explicit CustomMessageBox(QWidget* parent = nullptr);
    ~CustomMessageBox() override;

    void setTimeout(int seconds) { m_Timeout = seconds; }
    int getTimeout() const { return m_Timeout; }
    void setAutoClose(bool on) { m_AutoClose = on; }
    bool isAutoClose() const { return m_AutoClose; }
    int getElapsedSeconds() const { return m_Elapsed; }

protected:
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_Timeout = 0;
    bool m_AutoClose = false;
    int m_Elapsed = 0;
    int m_TimerId = 0;
};
