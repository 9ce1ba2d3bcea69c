#ifndef CHECKBOXTABLEDELEGATE_H
#define CHECKBOXTABLEDELEGATE_H

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

class CheckBoxTableModel;

// Draws the row check boxes (and https boxes) of a device table from the
// model's per-device states and turns presses on them into model changes.
// In edition 57 it also opens a read-only copy editor over some cells of the
// search table on a right click.
class CheckBoxTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // httpsColumn -1: the table has no https column.
    CheckBoxTableDelegate(QObject* parent, CheckBoxTableModel* model, int checkColumn,
                          int httpsColumn);
    ~CheckBoxTableDelegate() override;

    int checkColumn() const { return m_checkColumn; }
    int httpsColumn() const { return m_httpsColumn; }
    int pageKind() const { return m_pageKind; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model,
                     const QStyleOptionViewItem& option, const QModelIndex& index) override;
    // A yes/no value (the activated column) in the language's words; the
    // model keeps the value itself.
    QString displayText(const QVariant& value, const QLocale& locale) const override;
    // A cell without a tooltip of the model's whose text is cut shows its
    // whole text as its tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Whether the cell's text is cut (drawn with an ellipsis) in the cell's
    // width: the widest line against the room the style leaves for text.
    bool textIsCut(const QStyleOptionViewItem& option, const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    bool isHttpsCell(int column) const;
    bool isCopyCell(const QModelIndex& index) const;

    QPointer<CheckBoxTableModel> m_model;
    int m_checkColumn;
    int m_httpsColumn;
    int m_pageKind;
    QPersistentModelIndex m_editorIndex;
};

#endif // CHECKBOXTABLEDELEGATE_H
