/*
 * Holds a table of DeviceInfo pointers for one page kind and shows their columns through
 * DeviceColumns. Each device is retained when it becomes a row and released when the rows are
 * replaced or cleared, or when the model is destroyed. Check and https states live on the devices;
 * the model reads and writes them, and it recounts the rows the sort proxy shows into visibleRows
 * to emit the header's none, some or all state. m_rowOf, a sorted array of device and row pairs,
 * lets device-based updates (toggles, refreshes, the marked row) find their row by binary search.
 * Row refreshes may arrive from any thread and are merged by a 10 ms timer; proxy row changes mark
 * the visible set dirty, and a zero-delay timer rebuilds it.
 */
#include "CheckBoxTableModel.h"

#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QThread>

#include <algorithm>

#include "BaseDialog.h"
#include "DeviceColumns.h"
#include "DeviceInfo.h"
#include "TableViewSortProxy.h"
#include "ZNAppSetting.h"
#include "ZNMessageBox.h"

namespace {

// Pending row repaints are flushed together after this delay: a burst of
// progress events costs one repaint per row, not one per event.
constexpr int kRefreshCoalesceMs = 10;
// More separate row ranges than this are repainted as one span.
constexpr int kMaxRefreshRanges = 64;

// Page kind and edition where checks are limited to devices of one name, and the title id looked
// up in m_titles to find the https column.
constexpr int kSameNamePageKind = 3;
constexpr int kSameNameEdition = 16;
constexpr int kHttpsTitle = 158;

// Hover row background by edition; other editions take the last entry.
struct EditionColour
{
    QVector<int> editions;
    QColor colour;
};

const QVector<EditionColour>& hoverBackgrounds()
{
    static const QVector<EditionColour> table = {
        {{34, 53}, QColor(205, 205, 205)},
        {{54}, QColor(109, 110, 113)},
        {{59}, QColor(251, 251, 194)},
        {{}, QColor(255, 255, 254)},
    };
    return table;
}

// Text colour by edition: column 1 (the address) and the other columns; an
// invalid colour leaves the view's own.
struct Foreground
{
    QVector<int> editions;
    QColor addressColumn;
    QColor otherColumns;
};

const QVector<Foreground>& foregrounds()
{
    static const QVector<Foreground> table = {
        {{45}, QColor(198, 90, 36), QColor()},
        {{46}, QColor(147, 41, 0), QColor()},
        {{54}, QColor(240, 240, 240), QColor(240, 240, 240)},
        {{57}, QColor(8, 140, 176), QColor(89, 89, 89)},
        {{58}, QColor(222, 31, 38), QColor(0, 0, 0)},
        {{59}, QColor(200, 84, 18), QColor(0, 0, 0)},
        {{}, QColor(0, 82, 198), QColor()},
    };
    return table;
}

template <typename Row>
const Row& rowForEdition(const QVector<Row>& table, int edition)
{
    for (const Row& row : table) {
        if (row.editions.contains(edition))
            return row;
    }
    // An entry with an empty edition list matches nothing in the loop, so each table must end with
    // its default entry, which serves every other edition.
    return table.last();
}

// The header box for a recount: none, some or all of the visible rows.
Qt::CheckState headerState(int checked, int visible)
{
    if (checked == 0)
        return Qt::Unchecked;
    // For example, 3 checked of 5 visible gives partial and 5 of 5 gives full; with nothing
    // checked the result is unchecked, even when no rows are visible.
    return checked == visible ? Qt::Checked : Qt::PartiallyChecked;
}

} // namespace

CheckBoxTableModel::CheckBoxTableModel(QObject* parent, int pageKind, int checkColumn)
    : QAbstractTableModel(parent)
    , m_pageKind(pageKind)
    , m_checkColumn(checkColumn)
{
    // Single-shot and not restarted while it runs, so the first request in a burst sets when the
    // flush happens.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshCoalesceMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CheckBoxTableModel::flushRefreshes);
    m_visibleTimer.setSingleShot(true);
    // A zero interval runs ensureVisibleRows once control returns to the event loop, after the
    // proxy has finished the change that fired it.
    m_visibleTimer.setInterval(0);
    connect(&m_visibleTimer, &QTimer::timeout, this, &CheckBoxTableModel::ensureVisibleRows);
    buildHeaderTexts();
}

CheckBoxTableModel::~CheckBoxTableModel()
{
    // Stops language and protocol events from reaching this object once it is gone.
    ZNAppSetting::GetInstance()->UnregisterReceiver(this);
    // A proxy made without a parent goes with its model.
    if (sortFilterProxy && !sortFilterProxy->parent())
        delete sortFilterProxy;
    // Drops the hold that takeRows took on every row still in the table.
    releaseRows(m_allRows);
}

int CheckBoxTableModel::edition() const
{
    return ZNAppSetting::GetInstance()->GetCompany();
}

void CheckBoxTableModel::buildHeaderTexts()
{
    ZNAppSetting::GetInstance()->RegisterReceiver(this);
    m_headerTexts.clear();
    // The titles depend on page kind and edition; their count is the column count, and each title
    // id selects the cell value in displayValue.
    m_titles = DeviceColumns::titles(m_pageKind, edition());
    for (int title : qAsConst(m_titles))
        m_headerTexts << LanguageTable::GetText(title);
}

QModelIndex CheckBoxTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || !hasIndex(row, column, parent))
        return QModelIndex();
    // Each index carries its row's device pointer, which refreshRow later reads back.
    return createIndex(row, column, m_allRows.at(row));
}

void CheckBoxTableModel::storeRowIndexes(int first)
{
    // Each row leaves its device the index of the row's last cell, so that
    // the row can be refreshed through it (refreshRow). Stored when the row
    // comes, not with every index made: a sort makes two per comparison.
    if (!DeviceColumns::validPageKind(m_pageKind) || m_titles.isEmpty())
        return;
    // The last column is used; with 13 titles that is column 12.
    const int last = m_titles.size() - 1;
    for (int row = first; row < m_allRows.size(); ++row) {
        if (DeviceInfo* device = m_allRows.at(row))
            device->setRowIndex(m_pageKind, createIndex(row, last, device));
    }
}

int CheckBoxTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_allRows.size();
}

int CheckBoxTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_headerTexts.size();
}

QVariant CheckBoxTableModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (section < 0)
        return QString();
    if (section >= m_headerTexts.size())
        return QVariant();
    return m_headerTexts.at(section);
}

Qt::ItemFlags CheckBoxTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
        | Qt::ItemIsEnabled;
    // Column 2 is marked checkable as well as the check column; the delegate needs this flag
    // before it will toggle a box.
    if (index.column() == m_checkColumn || index.column() == 2)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool CheckBoxTableModel::setData(const QModelIndex&, const QVariant&, int)
{
    // Edits never go through setData: check states change only through setRowCheckState and
    // setRowHttpsState.
    return false;
}

QVariant CheckBoxTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        if (!DeviceColumns::validPageKind(m_pageKind))
            return QVariant();
        return displayValue(index.row(), index.column());
    case Qt::FontRole: {
        const bool marked = m_marked && index.row() < m_allRows.size() && m_allRows.at(index.row()) == m_marked;
        // The marked device's row, and in edition 57 the address column, are drawn bold.
        if (marked || (index.column() == 1 && edition() == 57)) {
            QFont font;
            font.setWeight(75);
            return font;
        }
        return QVariant();
    }
    case Qt::ToolTipRole: {
        // A status can be longer than its column: the whole text on hover.
        if (!DeviceColumns::validPageKind(m_pageKind) || m_titles.value(index.column()) != DeviceColumns::StatusTitle)
            return QVariant();
        const QString status = displayValue(index.row(), index.column()).toString();
        if (status.isEmpty())
            return status;
        // A tooltip is drawn as rich text whenever its text looks like markup,
        // and a status may carry device text (the name of the device that
        // kept another from its change): escaped, it is shown as it stands,
        // on one line per line as plain text would be.
        const QString shown = QStringLiteral("<p style='white-space:pre'>%1</p>").arg(status.toHtmlEscaped());
        // What the user can do follows, wrapped to the tooltip's width.
        const DeviceInfo* device = m_allRows.value(index.row());
        const QString advice =
            device ? device->statusAdvice(DeviceColumns::statusKind(m_pageKind, edition())) : QString();
        // The advice is escaped too; without advice only the status paragraph is returned.
        return advice.isEmpty() ? shown : shown + QStringLiteral("<p>%1</p>").arg(advice.toHtmlEscaped());
    }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        if (index.row() == m_hoverRow)
            return QBrush(rowForEdition(hoverBackgrounds(), edition()).colour);
        return QVariant();
    case Qt::ForegroundRole: {
        const Foreground& row = rowForEdition(foregrounds(), edition());
        const QColor& colour = index.column() == 1 ? row.addressColumn : row.otherColumns;
        // An invalid colour returns no value, so the view's palette applies.
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    default:
        return QVariant();
    }
}

QVariant CheckBoxTableModel::displayValue(int row, int column) const
{
    if (row < 0 || row >= m_allRows.size())
        return QVariant();
    const DeviceInfo* device = m_allRows.at(row);
    if (!device)
        return QVariant();
    if (column < 0 || column >= m_titles.size())
        return QVariant();
    return DeviceColumns::cellValue(*device, m_titles.at(column), row, m_pageKind, edition());
}

void CheckBoxTableModel::customEvent(QEvent* event)
{
    const int type = int(event->type());
    if (type != ZNAppSetting::EventLanguageChanged && type != ZNAppSetting::EventProtocolChanged)
        return;
    // A reset is needed because the titles, and so possibly the column count, change; the stored
    // row indexes are then remade for the new last column.
    beginResetModel();
    buildHeaderTexts();
    endResetModel();
    storeRowIndexes(0);
}

TableViewSortProxy* CheckBoxTableModel::sortProxy()
{
    if (sortFilterProxy)
        return sortFilterProxy;
    // Parented to the model's parent rather than the model; the destructor deletes it only when it
    // has no parent.
    sortFilterProxy = new TableViewSortProxy(QObject::parent());
    sortFilterProxy->setSourceModel(this);
    sortFilterProxy->setDynamicSortFilter(true);
    // The visible rows follow the proxy's rows: a filter change, or a row
    // that a refresh moves out of the filter, is noticed here.
    connect(sortFilterProxy, &QAbstractItemModel::rowsInserted, this,
            &CheckBoxTableModel::onProxyRowsChanged);
    connect(sortFilterProxy, &QAbstractItemModel::rowsRemoved, this,
            &CheckBoxTableModel::onProxyRowsChanged);
    connect(sortFilterProxy, &QAbstractItemModel::modelReset, this,
            &CheckBoxTableModel::onProxyRowsChanged);
    // If the proxy goes first, the pointer is cleared and the next recount treats all rows as
    // visible.
    connect(sortFilterProxy, &QObject::destroyed, this, [this]() {
        sortFilterProxy = nullptr;
        m_visibleDirty = true;
    });
    m_visibleDirty = true;
    return sortFilterProxy;
}

DeviceInfo* CheckBoxTableModel::deviceAt(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid())
        return nullptr;
    QModelIndex source;
    // Accepts an index of this model or of its own proxy; an index of any other model yields null.
    if (proxyIndex.model() == this)
        source = proxyIndex;
    else if (sortFilterProxy && proxyIndex.model() == sortFilterProxy)
        source = sortFilterProxy->mapToSource(proxyIndex);
    if (!source.isValid() || source.row() >= m_allRows.size())
        return nullptr;
    return m_allRows.at(source.row());
}

int CheckBoxTableModel::rowOf(const DeviceInfo* device) const
{
    // The first row of the device (a list may name a device twice).
    const auto it = std::lower_bound(m_rowOf.cbegin(), m_rowOf.cend(), qMakePair(device, -1));
    return it != m_rowOf.cend() && it->first == device ? it->second : -1;
}

bool CheckBoxTableModel::hasHttpsState() const
{
    return m_pageKind == 0 || m_pageKind == 6;
}

int CheckBoxTableModel::currentCheckState(DeviceInfo* device) const
{
    if (!device || !DeviceColumns::validPageKind(m_pageKind))
        return 0;
    return device->checkState(m_pageKind);
}

int CheckBoxTableModel::rowCheckState(const QModelIndex& proxyIndex) const
{
    return currentCheckState(deviceAt(proxyIndex));
}

void CheckBoxTableModel::setRowCheckState(const QModelIndex& proxyIndex, int state)
{
    DeviceInfo* device = deviceAt(proxyIndex);
    if (!device || !DeviceColumns::validPageKind(m_pageKind))
        return;
    // On the same-name page of edition 16 the check may be refused; the state is then left as it
    // was and nothing is emitted.
    if (m_pageKind == kSameNamePageKind && edition() == kSameNameEdition
        && !sameNameAllows(device, state))
        return;
    device->setCheckState(m_pageKind, state);
    const int row = rowOf(device);
    // When a device appears twice, only its first row is repainted.
    if (row >= 0 && m_checkColumn >= 0 && m_checkColumn < columnCount()) {
        const QModelIndex cell = index(row, m_checkColumn);
        emit dataChanged(cell, cell);
    }
}

bool CheckBoxTableModel::sameNameAllows(DeviceInfo* device, int state)
{
    // The reference counts only while it is still a row and still checked.
    const bool held = m_refCount != 0 && m_refDevice && rowOf(m_refDevice) >= 0
        && m_refDevice->checkState(kSameNamePageKind) != 0;
    // Without a live reference, this device becomes the reference whether it is being checked or
    // not. With one, checking a device of another name is refused with a message, and any uncheck,
    // of any device, drops the reference.
    if (!held) {
        m_refCount = 1;
        m_refDevice = device;
        m_refName = device->deviceNameText();
        return true;
    }
    if (state == 2) {
        if (device->deviceNameText() == m_refName)
            return true;
        // Whichever button closes the box, the check stays off.
        auto* box = new ZNMessageBox(LanguageTable::GetText(125), nullptr, 1, 0);
        BaseDialog dialog(box, LanguageTable::GetText(6), nullptr);
        // The dialog runs modally, so the refusal returns only after it is closed.
        dialog.exec();
        delete box;
        return false;
    }
    m_refCount = 0;
    return true;
}

int CheckBoxTableModel::rowHttpsState(const QModelIndex& proxyIndex) const
{
    if (!hasHttpsState())
        return 0;
    DeviceInfo* device = deviceAt(proxyIndex);
    return device ? device->httpsCheckState() : 0;
}

void CheckBoxTableModel::setRowHttpsState(const QModelIndex& proxyIndex, int state)
{
    if (!hasHttpsState())
        return;
    DeviceInfo* device = deviceAt(proxyIndex);
    if (!device)
        return;
    device->setHttpsCheckState(state);
    const int row = rowOf(device);
    // The https column is found by its title, so it follows the page's column layout; on a page
    // without it the result is -1 and nothing is emitted.
    const int column = m_titles.indexOf(kHttpsTitle);
    if (row >= 0 && column >= 0) {
        const QModelIndex cell = index(row, column);
        emit dataChanged(cell, cell);
    }
}

void CheckBoxTableModel::updateHeaderCheckState()
{
    // The visible set is rebuilt first if the proxy changed, so the count matches what is shown.
    if (m_visibleDirty)
        collectVisibleRows();
    // checkedList is rebuilt as the checked visible rows, which is what checkedRows hands out.
    checkedList.clear();
    if (visibleRows.isEmpty() || !DeviceColumns::validPageKind(m_pageKind)) {
        emit dataChangeToheader(Qt::Unchecked);
        return;
    }
    for (DeviceInfo* device : qAsConst(visibleRows)) {
        if (device && device->checkState(m_pageKind) == 2)
            checkedList.append(device);
    }
    emit dataChangeToheader(headerState(checkedList.size(), visibleRows.size()));
}

void CheckBoxTableModel::updateHeaderHttpsState()
{
    if (m_visibleDirty)
        collectVisibleRows();
    httpsCheckedList.clear();
    if (visibleRows.isEmpty() || !hasHttpsState()) {
        emit dataChangeToHttpsHeader(Qt::Unchecked);
        return;
    }
    for (DeviceInfo* device : qAsConst(visibleRows)) {
        if (device && device->httpsCheckState() == 2)
            httpsCheckedList.append(device);
    }
    emit dataChangeToHttpsHeader(headerState(httpsCheckedList.size(), visibleRows.size()));
}

void CheckBoxTableModel::setAllChecked(int state)
{
    // Only visible rows are set, so rows the filter hides keep their state, and no header signal
    // is emitted here.
    if (m_visibleDirty)
        collectVisibleRows();
    checkedList.clear();
    if (DeviceColumns::validPageKind(m_pageKind)) {
        for (DeviceInfo* device : qAsConst(visibleRows)) {
            if (device)
                device->setCheckState(m_pageKind, state);
        }
    }
    // checkedList becomes all visible rows for 2 and stays empty for any other state.
    if (state == 2)
        checkedList = visibleRows;
    // The whole column is repainted in one dataChanged, hidden rows included.
    repaintColumn(m_checkColumn);
}

void CheckBoxTableModel::setAllHttpsChecked(int state)
{
    if (m_visibleDirty)
        collectVisibleRows();
    httpsCheckedList.clear();
    if (hasHttpsState()) {
        for (DeviceInfo* device : qAsConst(visibleRows)) {
            if (device)
                device->setHttpsCheckState(state);
        }
    }
    if (state == 2)
        httpsCheckedList = visibleRows;
    repaintColumn(m_titles.indexOf(kHttpsTitle));
}

void CheckBoxTableModel::repaintColumn(int column)
{
    if (column < 0 || column >= columnCount() || m_allRows.isEmpty())
        return;
    emit dataChanged(index(0, column), index(m_allRows.size() - 1, column));
}

void CheckBoxTableModel::setDeviceList(const QList<DeviceInfo*>& devices)
{
    // Both entry points load the list the same way, into the model's own retained rows.
    loadList(devices);
}

void CheckBoxTableModel::setDeviceListRef(const QList<DeviceInfo*>& devices)
{
    loadList(devices);
}

QList<DeviceInfo*> CheckBoxTableModel::takeRows(const QList<DeviceInfo*>& devices) const
{
    QList<DeviceInfo*> rows;
    rows.reserve(devices.size());
    for (DeviceInfo* device : devices) {
        // Page kinds 7 and 8 keep only devices with one channel and page kind 10 only devices that
        // are not activated; null entries pass both tests and become rows.
        if (device && (m_pageKind == 7 || m_pageKind == 8) && device->channelCount() != 1)
            continue;
        if (device && m_pageKind == 10 && device->isActivated())
            continue;
        rows.append(device);
    }
    // The rows hold their devices: a device of a replaced list is not
    // destroyed while a table still shows it.
    for (DeviceInfo* device : qAsConst(rows)) {
        if (device)
            device->retain();
    }
    return rows;
}

void CheckBoxTableModel::indexRows(int first)
{
    // Sorted by device, then row: a lookup is a binary search, and a list of
    // ten thousand rows costs no ten thousand allocations.
    const int before = m_rowOf.size();
    m_rowOf.reserve(m_allRows.size());
    for (int row = first; row < m_allRows.size(); ++row) {
        // A null row gets no entry, so rowOf never finds it.
        if (m_allRows.at(row))
            m_rowOf.append(qMakePair(static_cast<const DeviceInfo*>(m_allRows.at(row)), row));
    }
    std::sort(m_rowOf.begin() + before, m_rowOf.end());
    std::inplace_merge(m_rowOf.begin(), m_rowOf.begin() + before, m_rowOf.end());
}

void CheckBoxTableModel::appendDevices(const QList<DeviceInfo*>& devices)
{
    const QList<DeviceInfo*> rows = takeRows(devices);
    ZNAppSetting::GetInstance()->RegisterReceiver(this);
    if (rows.isEmpty())
        return;
    const int first = m_allRows.size();
    // Rows go at the end: 3 rows after 10 existing ones are announced as rows 10 to 12.
    beginInsertRows(QModelIndex(), first, first + rows.size() - 1);
    m_allRows.append(rows);
    indexRows(first);
    endInsertRows();
    // Only the new rows store indexes; earlier rows keep the ones they already have.
    storeRowIndexes(first);
    // The proxy has filtered the new rows by now.
    rebuildVisibleRows();
}

void CheckBoxTableModel::loadList(const QList<DeviceInfo*>& devices)
{
    const QList<DeviceInfo*> rows = takeRows(devices);
    ZNAppSetting::GetInstance()->RegisterReceiver(this);
    const QList<DeviceInfo*> previous = m_allRows;

    beginResetModel();
    m_allRows = rows;
    m_rowOf.clear();
    indexRows(0);
    // Pending refreshes name devices of the old list and are dropped.
    m_pendingRefresh.clear();
    // The marked device stays marked only while it is still in the list.
    if (m_marked && rowOf(m_marked) < 0)
        m_marked = nullptr;
    endResetModel();
    storeRowIndexes(0);
    // Released only after the reset, once takeRows has retained the new list, so a device in both
    // lists is held by the new rows before the old ones let it go.
    releaseRows(previous);

    // The proxy has filtered the new rows by now: the visible rows and the
    // checked list are the rows it shows, never rows its filter hides.
    rebuildVisibleRows();
}

void CheckBoxTableModel::setMarkedDevice(const DeviceInfo* device)
{
    if (device == m_marked)
        return;
    // The old and new marked rows are both repainted for the font role; marking a device that is
    // not in the table clears the mark.
    const int before = m_marked ? rowOf(m_marked) : -1;
    m_marked = device && rowOf(device) >= 0 ? device : nullptr;
    const int last = columnCount() - 1;
    for (int row : {before, m_marked ? rowOf(m_marked) : -1}) {
        if (row >= 0 && last >= 0)
            emit dataChanged(index(row, 0), index(row, last), {Qt::FontRole});
    }
}

void CheckBoxTableModel::clearRows()
{
    // Unlike loadList, clearing also forgets the same-name reference.
    m_refCount = 0;
    m_refDevice = nullptr;
    m_refName.clear();
    const QList<DeviceInfo*> previous = m_allRows;
    beginResetModel();
    m_allRows.clear();
    m_rowOf.clear();
    m_pendingRefresh.clear();
    m_marked = nullptr;
    endResetModel();
    visibleRows.clear();
    checkedList.clear();
    httpsCheckedList.clear();
    // With nothing visible, the empty set is already up to date.
    m_visibleDirty = false;
    releaseRows(previous);
    emit dataChangeToheader(Qt::Unchecked);
    emit dataChangeToHttpsHeader(Qt::Unchecked);
}

void CheckBoxTableModel::releaseRows(const QList<DeviceInfo*>& rows)
{
    for (DeviceInfo* device : rows) {
        if (device)
            device->release();
    }
}

void CheckBoxTableModel::refreshRow(const QModelIndex& storedIndex, bool wholeRow)
{
    Q_UNUSED(wholeRow)
    if (!storedIndex.isValid())
        return;
    // The index only names the device: the row is looked up again, so an
    // index stored before a reload or by another table of the same page kind
    // still reaches the right row, or none.
    refreshDevice(static_cast<DeviceInfo*>(storedIndex.internalPointer()));
}

void CheckBoxTableModel::refreshDevice(DeviceInfo* device)
{
    if (!device)
        return;
    // A call from another thread is queued to the model's thread, where the timer and the row
    // lookup run; the pointer is only compared there, never dereferenced.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, device]() { queueRefresh(device); },
                                  Qt::QueuedConnection);
        return;
    }
    queueRefresh(device);
}

void CheckBoxTableModel::queueRefresh(DeviceInfo* device)
{
    // Devices that are not in this table are ignored, so refreshes meant for another table cost
    // nothing here.
    if (rowOf(device) < 0)
        return;
    m_pendingRefresh.insert(device);
    // A running timer is not restarted, so even a steady stream of refreshes is flushed every 10
    // ms.
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void CheckBoxTableModel::flushRefreshes()
{
    m_refreshTimer.stop();
    if (m_pendingRefresh.isEmpty())
        return;
    QVector<int> rows;
    rows.reserve(m_pendingRefresh.size());
    for (DeviceInfo* device : qAsConst(m_pendingRefresh)) {
        // Rows are looked up at flush time, so a device removed since it was queued is skipped.
        const int row = rowOf(device);
        if (row >= 0)
            rows.append(row);
    }
    m_pendingRefresh.clear();
    const int lastColumn = columnCount() - 1;
    if (rows.isEmpty() || lastColumn < 0)
        return;
    std::sort(rows.begin(), rows.end());

    QVector<QPair<int, int>> ranges;
    for (int row : qAsConst(rows)) {
        // Adjacent rows join one range: rows 3, 4, 5 and 9 give the ranges 3 to 5 and 9 to 9.
        if (!ranges.isEmpty() && ranges.last().second + 1 >= row)
            ranges.last().second = row;
        else
            ranges.append(qMakePair(row, row));
    }
    if (ranges.size() > kMaxRefreshRanges)
        ranges = {qMakePair(ranges.first().first, ranges.last().second)};
    for (const auto& range : qAsConst(ranges))
        emit dataChanged(index(range.first, 0), index(range.second, lastColumn));
}

void CheckBoxTableModel::onProxyRowsChanged()
{
    // Several proxy signals in one pass mark the set dirty and rebuild it once when the timer
    // fires; readers that run sooner rebuild it on demand.
    m_visibleDirty = true;
    m_visibleTimer.start();
}

void CheckBoxTableModel::ensureVisibleRows()
{
    if (m_visibleDirty)
        rebuildVisibleRows();
}

void CheckBoxTableModel::collectVisibleRows()
{
    m_visibleDirty = false;
    visibleRows.clear();
    // With no proxy, or when the proxy shows every row, all rows count as visible in source order;
    // otherwise they follow the proxy's order.
    if (!sortFilterProxy || sortFilterProxy->rowCount() == m_allRows.size()
        || columnCount() == 0) {
        visibleRows = m_allRows;
        return;
    }
    const int count = sortFilterProxy->rowCount();
    visibleRows.reserve(count);
    for (int row = 0; row < count; ++row) {
        const QModelIndex source = sortFilterProxy->mapToSource(sortFilterProxy->index(row, 0));
        if (source.isValid() && source.row() < m_allRows.size())
            visibleRows.append(m_allRows.at(source.row()));
    }
}

void CheckBoxTableModel::rebuildVisibleRows()
{
    collectVisibleRows();
    // The https recount runs only on page kinds that have https state.
    updateHeaderCheckState();
    if (hasHttpsState())
        updateHeaderHttpsState();
}

void CheckBoxTableModel::checkedRows(QList<DeviceInfo*>& out)
{
    // rebuildVisibleRows is used rather than collectVisibleRows, so checkedList is recounted from
    // the devices before it is copied out.
    if (m_visibleDirty)
        rebuildVisibleRows();
    out = checkedList;
}
