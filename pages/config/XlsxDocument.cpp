#include "XlsxDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QVector>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <xlsxwriter.h>

namespace {

// XML 1.0, which the sheet's text is stored in, allows tab, line feed and
// carriage return among the control characters, and no non-characters.
bool storable(uint codePoint)
{
    if (codePoint < 0x20)
        return codePoint == 0x09 || codePoint == 0x0A || codePoint == 0x0D;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
        return false;
    return codePoint != 0xFFFE && codePoint != 0xFFFF;
}

// Spreadsheet readers turn "_xHHHH_" in a stored string into the character
// U+HHHH; a literal "_x" is stored as "_x005F_x" so that it reads back as
// written.
QString escapeLiteralEscapes(const QString& text)
{
    static const QString kMarker = QStringLiteral("_x");
    if (!text.contains(kMarker))
        return text;
    QString out = text;
    out.replace(kMarker, QStringLiteral("_x005F_x"));
    return out;
}

} // namespace

XlsxDocument::XlsxDocument(const QString& fileName)
    : m_fileName(fileName)
{
    // A new name in the target's folder (so the rename stays on one file system).
    const QFileInfo target(fileName);
    QTemporaryFile part(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    part.setAutoRemove(false);
    if (!part.open()) {
        m_firstError = LXW_ERROR_CREATING_XLSX_FILE;
        return;
    }
    m_partName = part.fileName();
    part.close();
    m_workbook = workbook_new(QFile::encodeName(m_partName).constData());
    if (!m_workbook) {
        m_firstError = LXW_ERROR_MEMORY_MALLOC_FAILED;
        return;
    }
    m_sheet = workbook_add_worksheet(m_workbook, nullptr);
    m_centred = workbook_add_format(m_workbook);
    if (!m_sheet || !m_centred) {
        m_firstError = LXW_ERROR_MEMORY_MALLOC_FAILED;
        return;
    }
    format_set_align(m_centred, LXW_ALIGN_CENTER);
    format_set_align(m_centred, LXW_ALIGN_VERTICAL_CENTER);
}

XlsxDocument::~XlsxDocument()
{
    // An unsaved workbook is freed without touching its file.
    if (m_workbook)
        lxw_workbook_free(m_workbook);
    if (!m_partName.isEmpty())
        QFile::remove(m_partName);
}

void XlsxDocument::note(int code)
{
    if (code != LXW_NO_ERROR && m_firstError == LXW_NO_ERROR)
        m_firstError = code;
}

QByteArray XlsxDocument::cellText(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    const QVector<uint> codePoints = text.toUcs4();
    for (uint codePoint : codePoints) {
        if (storable(codePoint))
            clean.append(QString::fromUcs4(&codePoint, 1));
        else
            clean.append(QChar(0xFFFD));
    }
    return escapeLiteralEscapes(clean).toUtf8();
}

void XlsxDocument::setColumnWidth(int column, double width)
{
    if (!m_sheet || column < 1)
        return;
    const auto col = lxw_col_t(column - 1);
    note(worksheet_set_column(m_sheet, col, col, width, nullptr));
}

void XlsxDocument::setRowCentred(int row)
{
    if (!m_sheet || row < 1)
        return;
    note(worksheet_set_row(m_sheet, lxw_row_t(row - 1), LXW_DEF_ROW_HEIGHT, m_centred));
}

void XlsxDocument::writeText(int row, int column, const QString& text)
{
    if (!m_sheet || row < 1 || column < 1)
        return;
    const QByteArray bytes = cellText(text);
    note(worksheet_write_string(m_sheet, lxw_row_t(row - 1), lxw_col_t(column - 1), bytes.constData(), m_centred));
}

void XlsxDocument::writeNumber(int row, int column, double number)
{
    if (!m_sheet || row < 1 || column < 1)
        return;
    note(worksheet_write_number(m_sheet, lxw_row_t(row - 1), lxw_col_t(column - 1), number, m_centred));
}

bool XlsxDocument::save(QString* error)
{
    int code = m_firstError;
    if (!m_workbook) {
        code = code != LXW_NO_ERROR ? code : LXW_ERROR_PARAMETER_VALIDATION;
    } else if (code != LXW_NO_ERROR) {
        // A refused cell would leave an incomplete workbook: none is written.
        lxw_workbook_free(m_workbook);
    } else {
        code = workbook_close(m_workbook);
    }
    m_workbook = nullptr;
    if (code == LXW_NO_ERROR) {
        // The workbook keeps the access an earlier file had; a new one gets a document's usual.
        QFile earlier(m_fileName);
        QFile::setPermissions(m_partName, earlier.exists()
                                              ? earlier.permissions()
                                              : QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        if (std::rename(QFile::encodeName(m_partName).constData(), QFile::encodeName(m_fileName).constData()) == 0) {
            m_partName.clear();
            return true;
        }
        const int reason = errno;
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(reason));
    } else if (error) {
        *error = QString::fromLatin1(lxw_strerror(lxw_error(code)));
    }
    QFile::remove(m_partName);
    m_partName.clear();
    return false;
}
