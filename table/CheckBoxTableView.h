#ifndef CHECKBOXTABLEVIEW_H
#define CHECKBOXTABLEVIEW_H

#include <QPointer>
#include <QTableView>

class QSortFilterProxyModel;
class CheckBoxHeaderView;
class CheckBoxTableModel;
class TextColumnFit;

// The device table widget of every page: a check-all header, check-box rows
// through CheckBoxTableDelegate, the hover row highlight and sorting on a
// header click (addresses by value, through TableViewSortProxy).
// The status column is as wide as the longest status its rows hold (up to a
// bound), and a status that widens it, or the first one, scrolls it into
// view; the MAC column keeps room for "not a MAC address" (text 353) and for
// a MAC. Other columns keep the widths the page gives them.
class CheckBoxTableView : public QTableView
{
    Q_OBJECT
public:
    explicit CheckBoxTableView(QWidget* parent = nullptr);
    ~CheckBoxTableView() override;

    // Shows a model's proxy (CheckBoxTableModel::sortProxy) with the header
    // box over checkColumn (-1: no check boxes).
    void setCheckModel(QSortFilterProxyModel* proxy, int checkColumn);
    // The same with an https box column (the search page in editions 20 and
    // 42, and the point-to-point search page, pass 2).
    void setCheckModelWithHttps(QSortFilterProxyModel* proxy, int checkColumn, int httpsColumn);

    // The header box: 0 none of the visible rows checked, 1 some, 2 all.
    int headerCheckState() const;
    CheckBoxHeaderView* checkHeader() const { return m_header; }
    CheckBoxTableModel* tableModel() const;
    // Model row under the mouse, -1 for none.
    int hoverRow() const { return m_hoverRow; }
    // The fits of the status column and the MAC column (null: the model has
    // no such column set up).
    TextColumnFit* statusFit() const;
    TextColumnFit* macFit() const;
    // Scrolls sideways, and only sideways, until the column is wholly in
    // view (its left part where it is wider than the view).
    void revealColumn(int column);

signals:
    void headCheckChanged(Qt::CheckState state);
    void headHttpsCheckChanged(Qt::CheckState state);

public slots:
    void updateHeadCheckStateToModel(Qt::CheckState state);
    void updateHeadCheckStateToDelgate(Qt::CheckState state);
    void sortByColumnRes(int col);
    void updateHeadHttpsCheckStateToModel(Qt::CheckState state);
    void updateHeadHttpsCheckStateToDelgate(Qt::CheckState state);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void attach(QSortFilterProxyModel* proxy, int checkColumn, int httpsColumn);
    int modelRowAt(const QPoint& pos) const;
    void setHoverRow(int row);
    void repaintModelRow(int row);

    CheckBoxHeaderView* m_header = nullptr;
    int m_hoverRow = -1;
    QPointer<TextColumnFit> m_statusFit;
    QPointer<TextColumnFit> m_macFit;
};

#endif // CHECKBOXTABLEVIEW_H
