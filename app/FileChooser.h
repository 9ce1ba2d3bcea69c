#ifndef FILECHOOSER_H
#define FILECHOOSER_H

#include <QString>

#include <functional>

class QWidget;

// Where the pages ask the user for a file to read or a file to write. By
// default Qt's own file dialog asks; a replacement chooser (the tests' answer,
// which must not open a dialog whose model gathers file information on a
// thread of Qt's own) takes every request instead. GUI thread only.
class FileChooser
{
public:
    enum Mode { Open, Save };
    struct Request {
        Mode mode = Open;
        QWidget* parent = nullptr;
        QString caption;
        QString proposed;   // the folder or file name the dialog starts with
        QString filter;
    };
    // Returns the chosen path, or an empty string when the user cancelled.
    using Chooser = std::function<QString(const Request&)>;

    static QString openFileName(QWidget* parent, const QString& caption, const QString& proposed = QString(),
                                const QString& filter = QString());
    static QString saveFileName(QWidget* parent, const QString& caption, const QString& proposed = QString(),
                                const QString& filter = QString());

    // Takes every later request; an empty chooser gives them back to Qt's
    // file dialog. Returns the chooser it replaces.
    static Chooser setChooser(Chooser chooser);

    // What Qt's file dialog answers to a request (the default chooser).
    static QString askDialog(const Request& request);

private:
    static QString choose(const Request& request);
};

#endif // FILECHOOSER_H
