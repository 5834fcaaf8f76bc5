#pragma once

#include <QFileDialog>
#include <QString>

class QWidget;

/// Asks for the name of a file to save with Qt's save dialog (as
/// QFileDialog::getSaveFileName does) and completes a name typed without an
/// extension with `defaultSuffix` (such as "tff", without the dot). The dialog
/// itself adds the suffix, so its question before replacing an existing file
/// is asked about the name that will really be written. Empty when cancelled.
QString askSaveFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                        const QString& defaultSuffix, QFileDialog::Options options = QFileDialog::Options());
