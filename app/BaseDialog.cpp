#include "BaseDialog.h"

#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

#include "TitleBarFrame.h"
#include "ZNAppSetting.h"

namespace {

struct TitleStyleRow {
    std::initializer_list<int> editions;  // empty: every other edition
    const char* styleSheet;
};

// Title colour of the dialog frame per edition.
const TitleStyleRow kTitleStyles[] = {
    {{15, 23, 40, 43, 44, 46}, "color:black;"},
    {{58}, "color:rgb(222,31,38);"},
    {{59}, "color:rgb(255,255,255);"},
    {{}, "color:white;"},
};

} // namespace

QString BaseDialog::BorderStyleSheet(const QString& declarations)
{
    return QStringLiteral("BaseDialog{%1}").arg(declarations);
}

QString BaseDialog::TitleStyleSheet(int edition)
{
    for (const TitleStyleRow& row : kTitleStyles) {
        if (row.editions.size() == 0
            || std::find(row.editions.begin(), row.editions.end(), edition) != row.editions.end())
            return QString::fromUtf8(row.styleSheet);
    }
    return QString();
}

BaseDialog::BaseDialog(QWidget* content, const QString& title, QWidget* parent)
    : QDialog(parent)
    , m_pContent(content)
    , m_strTitle(title)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    m_pFrame = new QWidget(this);
    m_pFrame->setObjectName(QStringLiteral("DialogFrame"));
    m_pTitleBar = new TitleBarFrame(m_pFrame, false);
    m_pTitleBar->SetTitle(m_strTitle);
    m_pTitleBar->setFixedHeight(25);
    m_pTitleBar->setStyleSheet(TitleStyleSheet(ZNAppSetting::GetInstance()->GetCompany()));
    // The grey border belongs to the frame alone: unscoped, it would cascade
    // onto every label and button of the content.
    setStyleSheet(BorderStyleSheet(QStringLiteral("border:1px solid rgb(134, 134, 134);")));

    auto* frameLayout = new QVBoxLayout(m_pFrame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(m_pTitleBar);
    if (m_pContent)
        frameLayout->addWidget(m_pContent);

    auto* dialogLayout = new QVBoxLayout(this);
    dialogLayout->setContentsMargins(0, 0, 0, 0);
    dialogLayout->setSpacing(0);
    dialogLayout->addWidget(m_pFrame);

    connect(m_pTitleBar, &TitleBarFrame::CloseRequest, this, &BaseDialog::OnCloseReponse);
    connect(m_pTitleBar, &TitleBarFrame::TitleMoveRequest, this, &BaseDialog::OnTitleMoveReponse);
    if (auto* frame = qobject_cast<BaseDialogFrame*>(m_pContent))
        connect(frame, &BaseDialogFrame::doneRequest, this, &BaseDialog::OnDoneResponse);
}

BaseDialog::~BaseDialog()
{
    // The caller deletes the content after exec(); if it has not, the
    // content goes with the frame as an ordinary child.
}

void BaseDialog::OnCloseReponse(int r)
{
    done(r);
}

void BaseDialog::OnDoneResponse(ResultType r, QObject* out)
{
    Q_UNUSED(out);
    done(r);
}

void BaseDialog::OnTitleMoveReponse(QPoint p)
{
    move(p);
}

void BaseDialog::reject()
{
    done(-1);
}
