/*
 * OnClickOk ends the content's dialog by emitting doneRequest with 0 and no result object.
 */
#include "BaseDialogFrame.h"

BaseDialogFrame::BaseDialogFrame(QWidget* parent)
    : QWidget(parent)
{
}

BaseDialogFrame::~BaseDialogFrame() = default;

void BaseDialogFrame::OnClickOk()
{
    emit doneRequest(0, nullptr);
}
