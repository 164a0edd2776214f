#pragma once

// A generic table model: the base implements the item-model plumbing once; a subclass supplies only
// its column count, header cells and cell values. Views and delegates read raw values through custom
// roles, so painting stays in delegates and the model stays free of Widgets.

#include <QAbstractTableModel>

#include <memory>
#include <vector>

namespace quorvane::app {

class TableModelBase : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const final { return parent.isValid() ? 0 : rows(); }
    int columnCount(const QModelIndex& parent = {}) const final { return parent.isValid() ? 0 : columns(); }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const final;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const final;

protected:
    virtual int rows() const = 0;
    virtual int columns() const = 0;
    virtual QVariant cell(int row, int column, int role) const = 0;
    virtual QVariant headerCell(int column, int role) const = 0;
};

// A table over a shared, immutable list of rows: handing the list of a cell to the model shares it
// instead of copying it.
template <class Row>
class VectorTableModel : public TableModelBase {
public:
    using RowList = std::vector<Row>;
    using TableModelBase::TableModelBase;

    void setRows(std::shared_ptr<const RowList> rows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    void setRows(RowList rows) { setRows(std::make_shared<const RowList>(std::move(rows))); }
    void clear() { setRows(std::shared_ptr<const RowList>()); }

    const RowList& rowList() const {
        static const RowList empty;
        return m_rows ? *m_rows : empty;
    }
    // The list itself, for handing out rows that keep it alive.
    const std::shared_ptr<const RowList>& sharedRows() const { return m_rows; }
    const Row& rowAt(int row) const { return (*m_rows)[static_cast<std::size_t>(row)]; }
    const Row* rowAt(const QModelIndex& index) const {
        if (!index.isValid() || index.model() != this || index.row() >= rows())
            return nullptr;
        return &rowAt(index.row());
    }

protected:
    virtual QVariant cell(const Row& row, int column, int role) const = 0;

    int rows() const final { return m_rows ? static_cast<int>(m_rows->size()) : 0; }
    QVariant cell(int row, int column, int role) const final { return cell(rowAt(row), column, role); }

private:
    std::shared_ptr<const RowList> m_rows;
};

} // namespace quorvane::app
