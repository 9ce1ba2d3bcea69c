/*
 * Builds the first-password dialog's content and checks its entries. The address and the default
 * user are shown read-only above two masked password entries, with a hidden message label and an
 * OK button below. Clicking OK runs CheckInput, which calls checkPassword. A refusal shows in the
 * label and the dialog stays open. An accepted password is stored and InputOk is emitted, which
 * this object routes to OnClickOk.
 */
#include "InitPwdBox.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "LanguageTable.h"
#include "PasswordJobs.h"
#include "PasswordRules.h"
#include "ZNAppSetting.h"

namespace {

// Language text numbers: checkPassword returns them and CheckInput shows them through GetText.
constexpr int kEntryEmpty = 80;
constexpr int kEntriesDiffer = 81;
// Shares the refusal text number, so CheckInput can recognise this one case and put the field's
// name in front of it.
constexpr int kNotAscii = RefusalText::PasswordNotAscii;

// The rules a first password keeps: those a device hands out when it names
// none of its own, with every kind of character allowed.
PasswordRules firstPasswordRules()
{
    PasswordRules rules;
    rules.notSameUsername = true;
    rules.allowLower = true;
    rules.allowUpper = true;
    rules.allowDigit = true;
    rules.allowSpecial = true;
    rules.special = QByteArrayLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    return rules;
}

// Adds a stretch before and after each widget, so four widgets get five stretches. The label
// column and the edit column have the same count and so line up row by row.
QVBoxLayout* spreadColumn(std::initializer_list<QWidget*> widgets)
{
    auto* column = new QVBoxLayout;
    column->addStretch();
    for (QWidget* widget : widgets) {
        column->addWidget(widget);
        column->addStretch();
    }
    return column;
}

} // namespace

InitPwdBox::InitPwdBox(const QString& deviceIp, QWidget* parent)
    : BaseDialogFrame(parent)
    , m_strDeviceIp(deviceIp)
{
    m_pLabAddress = new QLabel(GetText(32), this);
    m_pLabUser = new QLabel(GetText(12), this);
    m_pLabPwd = new QLabel(GetText(13), this);
    m_pLabConfirm = new QLabel(GetText(74), this);
    // The address says which device will take the password; the account is
    // the device's administrator, shown for information only.
    m_pEdtAddress = new QLineEdit(deviceIp, this);
    m_pEdtAddress->setReadOnly(true);
    m_pEdtUser = new QLineEdit(ZNAppSetting::GetInstance()->GetDefaultUser(), this);
    m_pEdtUser->setReadOnly(true);
    m_pEdtPwd = new QLineEdit(this);
    m_pEdtPwd->setEchoMode(QLineEdit::Password);
    m_pEdtConfirm = new QLineEdit(this);
    m_pEdtConfirm->setEchoMode(QLineEdit::Password);
    m_pLabInfo = new QLabel(this);
    m_pLabInfo->setAlignment(Qt::AlignCenter);
    m_pLabInfo->hide();
    m_pBtnOk = new QPushButton(GetText(4), this);
    m_pBtnOk->setMinimumSize(80, 25);

    auto* rows = new QHBoxLayout;
    rows->addSpacing(20);
    rows->addLayout(spreadColumn({m_pLabAddress, m_pLabUser, m_pLabPwd, m_pLabConfirm}));
    rows->addSpacing(10);
    rows->addLayout(spreadColumn({m_pEdtAddress, m_pEdtUser, m_pEdtPwd, m_pEdtConfirm}));
    rows->addSpacing(20);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_pBtnOk);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addSpacing(10);
    layout->addLayout(rows);
    layout->addWidget(m_pLabInfo);
    layout->addSpacing(20);
    layout->addLayout(buttons);
    layout->addSpacing(10);
    setMinimumSize(280, 180);

    // InputOk is emitted only after CheckInput accepts, so OnClickOk never runs for a refused
    // password.
    connect(m_pBtnOk, &QPushButton::clicked, this, &InitPwdBox::CheckInput);
    connect(this, &InitPwdBox::InputOk, this, &InitPwdBox::OnClickOk);
}

InitPwdBox::~InitPwdBox() = default;

int InitPwdBox::checkPassword(const QString& password, const QString& confirmation, const QString& user)
{
    // The order decides which text shows. Empty entries are caught before a mismatch, and a
    // non-ASCII password gets its own text before any rule is checked.
    if (password.isEmpty() || confirmation.isEmpty())
        return kEntryEmpty;
    if (password != confirmation)
        return kEntriesDiffer;
    if (!PasswordJobs::roadCarries(password, false))
        return kNotAscii;
    return firstPasswordRules().check(password, user);
}

void InitPwdBox::CheckInput()
{
    const int check = checkPassword(m_pEdtPwd->text(), m_pEdtConfirm->text(), m_pEdtUser->text());
    if (check != PasswordAccepted) {
        // A password the logins could not send is refused with its field.
        m_pLabInfo->setText(check == kNotAscii ? FieldRefusal(m_pLabPwd->text(), check) : GetText(check));
        m_pLabInfo->show();
        return;
    }
    // The password is stored before the signal, so a receiver that calls NewPassword reads the
    // accepted value.
    m_strNewPwd = m_pEdtPwd->text();
    emit InputOk();
}
