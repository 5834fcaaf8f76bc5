/*
 * Serves float rows to a Qt view, with its size taken from the headers given at construction and
 * its values from the last updateData call. The two are independent, so data() checks the stored
 * rows itself.
 */
#include "modules/visualization/submodules/dti/panel/QSimpleTableModel.h"

QSimpleTableModel::QSimpleTableModel(const std::vector<std::string>& rowHeaders,
                                     const std::vector<std::string>& columnHeaders, QObject* parent)
    : QAbstractTableModel(parent)
{
    for (const std::string& h : columnHeaders)
        m_columnHeaders.append(QString::fromLatin1(h.c_str()));
    for (const std::string& h : rowHeaders)
        m_rowHeaders.append(QString::fromLatin1(h.c_str()));
}

int QSimpleTableModel::rowCount(const QModelIndex&) const
{
    return m_rowHeaders.size();
}

int QSimpleTableModel::columnCount(const QModelIndex&) const
{
    return m_columnHeaders.size();
}

QVariant QSimpleTableModel::data(const QModelIndex& index, int role) const
{
    // With three row headers but only two stored rows, a view still asks for row 2; since 2 >= 2
    // the cell stays empty.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size() ||
        index.column() >= m_rows[index.row()].size())
        return QVariant();
    return QVariant(m_rows[index.row()][index.column()]);
}

QVariant QSimpleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    const QStringList& headers = orientation == Qt::Horizontal ? m_columnHeaders : m_rowHeaders;
    if (section < 0 || section >= headers.size())
        return QVariant();
    return headers[section];
}

void QSimpleTableModel::updateData(const QList<QList<float>>& rows)
{
    // QList is implicitly shared: handing back the list already held changes nothing, and the
    // assignment below copies no floats.
    if (rows.isSharedWith(m_rows))
        return;
    m_rows = rows;
}
