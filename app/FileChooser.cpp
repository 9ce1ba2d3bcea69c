/*
 * Sends open and save requests either to a replacement chooser held in one function-local static
 * or, when that is empty, to Qt's file dialog. Both public calls pack their arguments into a
 * Request and go through choose.
 */
#include "FileChooser.h"

#include <QFileDialog>

#include <utility>

namespace {

// Built empty on first use, so until setChooser stores one every request reaches the dialog.
FileChooser::Chooser& replacement()
{
    static FileChooser::Chooser chooser;
    return chooser;
}

} // namespace

QString FileChooser::openFileName(QWidget* parent, const QString& caption, const QString& proposed,
                                  const QString& filter)
{
    return choose({Open, parent, caption, proposed, filter});
}

QString FileChooser::saveFileName(QWidget* parent, const QString& caption, const QString& proposed,
                                  const QString& filter)
{
    return choose({Save, parent, caption, proposed, filter});
}

FileChooser::Chooser FileChooser::setChooser(Chooser chooser)
{
    // std::exchange stores the new chooser and hands back the old one, which a caller can later
    // restore.
    return std::exchange(replacement(), std::move(chooser));
}

QString FileChooser::askDialog(const Request& request)
{
    if (request.mode == Save)
        return QFileDialog::getSaveFileName(request.parent, request.caption, request.proposed, request.filter);
    return QFileDialog::getOpenFileName(request.parent, request.caption, request.proposed, request.filter);
}

QString FileChooser::choose(const Request& request)
{
    // A copy: the chooser may replace itself while it answers.
    const Chooser chooser = replacement();
    return chooser ? chooser(request) : askDialog(request);
}
