#ifndef LINEEDIT_H
#define LINEEDIT_H

#include <QLineEdit>

// A line edit that takes back the character just typed when the text would
// grow beyond a limit counted in Latin-1 bytes. Text set by the program is
// never shortened.
class LineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit LineEdit(QWidget* parent = nullptr, int limit = 1000);
    ~LineEdit() override;

    int limit() const { return m_nLimit; }
    // The owner may lower (or raise) the limit after construction; it applies
    // from the next user edit on.
    void setLimit(int limit) { m_nLimit = limit; }

public slots:
    void doTextChanged();

private:
    int m_nLimit;
};

#endif // LINEEDIT_H
