#ifndef XLSXDOCUMENT_H
#define XLSXDOCUMENT_H

#include <QString>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// A one-sheet .xlsx workbook: the thin layer over libxlsxwriter that the
// workbook export writes through. Rows and columns count from 1, as in a
// spreadsheet. Text goes in as a string cell, always: never a formula, a
// number or a hyperlink, whatever it looks like; it is written as valid
// UTF-8 and characters an .xlsx file cannot hold are replaced (U+FFFD).
//
// Not thread-safe; one document per thread. Nothing is written to fileName
// until save, which writes the workbook beside it and renames it over it
// once whole: a failed save leaves an earlier file as it was.
class XlsxDocument
{
public:
    explicit XlsxDocument(const QString& fileName);
    ~XlsxDocument();
    XlsxDocument(const XlsxDocument&) = delete;
    XlsxDocument& operator=(const XlsxDocument&) = delete;

    void setColumnWidth(int column, double width);
    // Cells of the row, and cells written into it, centred horizontally and
    // vertically.
    void setRowCentred(int row);
    void writeText(int row, int column, const QString& text);
    void writeNumber(int row, int column, double number);

    // Writes the file, once; false with the reason when the workbook could
    // not be built or saved. After a refused cell nothing is written.
    bool save(QString* error);

    // The text as a workbook cell holds it (exposed for tests).
    static QByteArray cellText(const QString& text);

private:
    void note(int code);

    lxw_workbook* m_workbook = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_centred = nullptr;
    QString m_fileName;
    QString m_partName;   // the file being written, renamed to m_fileName when whole
    int m_firstError = 0;
};

#endif // XLSXDOCUMENT_H
