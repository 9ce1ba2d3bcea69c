#ifndef CHECKBOXTABLEMODEL_H
#define CHECKBOXTABLEMODEL_H

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPair>
#include <QVector>
#include <QSet>
#include <QStringList>
#include <QTimer>

class DeviceInfo;
class TableViewSortProxy;

// The item model behind the device table of every page. It only points at
// DeviceInfo objects (DeviceInfoMng owns them) and keeps, per page kind, the
// check state and row index in the device itself. The column set and cell
// values come from DeviceColumns; check boxes are drawn by the delegate
// (rowCheckState / setRowCheckState), never through the check-state role.
//
// Everything here runs on the GUI thread, except refreshDevice, which any
// thread may call: the refresh is carried to the GUI thread and coalesced.
//
// The visible rows are the rows the sort proxy lets through its filter; the
// check-all and the checked list only ever cover those, so a batch action
// never reaches a device the user cannot see.
class CheckBoxTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // pageKind 0..14 selects the device's per-page fields and the column set;
    // checkColumn is 0, or -1 for a table without check boxes.
    CheckBoxTableModel(QObject* parent, int pageKind, int checkColumn);
    ~CheckBoxTableModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Registers the model for the language and protocol broadcasts and fills
    // the header texts of the page kind's column set for the edition.
    void buildHeaderTexts();
    // The display value of a cell of this model (model row and column, not
    // the proxy's).
    QVariant displayValue(int row, int column) const;
    // The column-title text numbers of this table, in column order.
    QVector<int> columnTitles() const { return m_titles; }

    // The sort and filter proxy, created on first request (parent: the
    // model's parent; dynamic sorting and filtering on).
    TableViewSortProxy* sortProxy();

    // Row operations on an index of the view (a proxy index; a model index
    // is taken as it is).
    DeviceInfo* deviceAt(const QModelIndex& proxyIndex) const;
    int rowCheckState(const QModelIndex& proxyIndex) const;
    void setRowCheckState(const QModelIndex& proxyIndex, int state);
    int rowHttpsState(const QModelIndex& proxyIndex) const;
    void setRowHttpsState(const QModelIndex& proxyIndex, int state);

    // Recounts the checked (https-checked) visible rows and tells the header
    // 0 (none), 1 (some) or 2 (all).
    void updateHeaderCheckState();
    void updateHeaderHttpsState();
    // Writes the state into every visible row; repaints the check column.
    void setAllChecked(int state);
    void setAllHttpsChecked(int state);

    // Loads a list: page kinds 7 and 8 keep single-channel devices only, page
    // kind 10 keeps devices that are not activated. Check states stay as the
    // devices hold them.
    void setDeviceList(const QList<DeviceInfo*>& devices);
    void setDeviceListRef(const QList<DeviceInfo*>& devices);
    // Adds rows after the current ones, filtered as setDeviceList filters
    // them: a long list is taken in batches, each its own short step.
    void appendDevices(const QList<DeviceInfo*>& devices);
    // Forgets every row (after it, the devices may be deleted) and clears
    // both header boxes.
    void clearRows();

    // Repaints the row of the device behind a stored row index (the one the
    // model keeps in the device for this page kind). The whole row is
    // repainted whatever wholeRow says: the status column is not always the
    // last one. Coalesced: the repaint follows within a few milliseconds.
    void refreshRow(const QModelIndex& storedIndex, bool wholeRow = false);
    // Repaints the device's row; callable from any thread. Off the GUI thread
    // the request travels as a queued call. A device that is not (or no
    // longer) a row of this model is ignored; the pointer is never followed
    // unless it is a current row.
    void refreshDevice(DeviceInfo* device);
    // Emits the pending row repaints now.
    void flushRefreshes();

    // Takes the visible rows from the proxy (after a filter change) and
    // recounts the checked rows.
    void rebuildVisibleRows();
    // The caller's list becomes the checked visible rows.
    void checkedRows(QList<DeviceInfo*>& out);

    int pageKind() const { return m_pageKind; }
    int checkColumn() const { return m_checkColumn; }
    int hoverRow() const { return m_hoverRow; }
    // Written by the view; the model paints that row's background.
    void setHoverRow(int row) { m_hoverRow = row; }
    const QList<DeviceInfo*>& allRows() const { return m_allRows; }
    // The device whose row is drawn in bold (null: none); the streams page
    // marks the device whose values a set copies. The caller keeps the device
    // alive while it is marked; a list without it drops the mark.
    void setMarkedDevice(const DeviceInfo* device);
    const DeviceInfo* markedDevice() const { return m_marked; }
    // Model row of a device; -1 when it is not a row.
    int rowOf(const DeviceInfo* device) const;

    // Kept for the pages' filter setters, which read and write them directly.
    int filterCode = 0;
    QString filterText;
    TableViewSortProxy* sortFilterProxy = nullptr;
    // The rows the check-all and the recounts act on (the proxy's rows), and
    // the results of the last recounts. The streams page reads and writes
    // them directly.
    QList<DeviceInfo*> visibleRows;
    QList<DeviceInfo*> checkedList;
    QList<DeviceInfo*> httpsCheckedList;

signals:
    void dataChangeToheader(Qt::CheckState state);
    void dataChangeToHttpsHeader(Qt::CheckState state);

protected:
    void customEvent(QEvent* event) override;

private:
    bool hasHttpsState() const;
    int edition() const;
    int currentCheckState(DeviceInfo* device) const;
    void loadList(const QList<DeviceInfo*>& devices);
    // The devices of a list that this page kind shows, each retained.
    QList<DeviceInfo*> takeRows(const QList<DeviceInfo*>& devices) const;
    void storeRowIndexes(int first);
    // Adds the rows from first on to the device-to-row index.
    void indexRows(int first);
    static void releaseRows(const QList<DeviceInfo*>& rows);
    void queueRefresh(DeviceInfo* device);
    void onProxyRowsChanged();
    void ensureVisibleRows();
    void collectVisibleRows();
    void repaintColumn(int column);
    bool sameNameAllows(DeviceInfo* device, int state);

    const int m_pageKind;
    const int m_checkColumn;
    int m_hoverRow = -1;
    QStringList m_headerTexts;
    QVector<int> m_titles;
    QList<DeviceInfo*> m_allRows;
    QVector<QPair<const DeviceInfo*, int>> m_rowOf;   // sorted; see indexRows
    const DeviceInfo* m_marked = nullptr;             // compared, never followed

    // The same-name rule's reference device (edition 16, page kind 3).
    QString m_refName;
    int m_refCount = 0;
    DeviceInfo* m_refDevice = nullptr;

    QSet<DeviceInfo*> m_pendingRefresh;
    QTimer m_refreshTimer;
    bool m_visibleDirty = false;
    QTimer m_visibleTimer;
};

#endif // CHECKBOXTABLEMODEL_H
