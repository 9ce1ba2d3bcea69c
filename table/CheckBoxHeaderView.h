#ifndef CHECKBOXHEADERVIEW_H
#define CHECKBOXHEADERVIEW_H

#include <QHeaderView>

class QCheckBox;
class CheckBoxTableModel;

// Horizontal header of a device table: draws the check-all box over the check
// column and, in editions 20 and 42 on the search and point-to-point pages,
// an https check-all box over the https column. A press inside a box toggles
// it (some or none become all, all becomes none) and does not sort.
class CheckBoxHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit CheckBoxHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~CheckBoxHeaderView() override;

    int checkColumn() const { return m_checkColumn; }
    void setCheckColumn(int column) { m_checkColumn = column; }
    int httpsColumn() const { return m_httpsColumn; }
    void setHttpsColumn(int column) { m_httpsColumn = column; }
    // Qt check states held as ints: 0 none, 1 some, 2 all.
    int checkState() const { return m_checkState; }
    int httpsState() const { return m_httpsState; }
    // Store a state the model recounted; the section is repainted on change.
    void setCheckState(int state);
    void setHttpsState(int state);

    // The 12 x 12 box of a section, in header coordinates.
    QRect boxRect(int logicalIndex) const;

signals:
    void updateHeadCheckStateToModel(Qt::CheckState state);
    void updateHeadHttpsCheckStateToModel(Qt::CheckState state);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    bool showsHttpsBox(int logicalIndex) const;
    const CheckBoxTableModel* tableModel() const;
    void paintBox(QPainter* painter, const QRect& box, int state, QWidget* widget) const;

    int m_checkColumn = 0;
    int m_checkState = 0;
    int m_httpsColumn = 2;
    int m_httpsState = 0;
    // Only the style's widget when the box is drawn in editions 58 and 59,
    // so that the style sheet's rules for "HeadercheckBox" apply.
    QCheckBox* m_styleCheckBox = nullptr;
};

#endif // CHECKBOXHEADERVIEW_H
