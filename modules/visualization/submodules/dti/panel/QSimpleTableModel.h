#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <string>
#include <vector>

/// A read-only table of float rows with string row and column headers; the
/// headers fix the table's size, rows shorter than it show empty cells.
class QSimpleTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    QSimpleTableModel(const std::vector<std::string>& rowHeaders, const std::vector<std::string>& columnHeaders,
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /// Replaces the rows; views show them when they next repaint.
    void updateData(const QList<QList<float>>& rows);

private:
    QStringList m_columnHeaders;
    QStringList m_rowHeaders;
    QList<QList<float>> m_rows;
};
