/*
 * Carries out two commands on invoices: printing the data of many documents as JSON or CSV, and
 * saving the attachments of one document into a folder. runInvoiceCommand() sorts the arguments
 * and calls invoiceData() or saveAttachments(). For the data, readInvoice() gathers each document
 * into an InvoiceRow, and the JSON and CSV functions only format that row. Results go to standard
 * output and messages to standard error, so the output can be piped; the return value is the
 * program's exit status.
 */
#include "invoicecommands.h"

#include "exitstatus.h"

#include "ofd/attachments.h"
#include "ofd/document.h"
#include "ofd/invoicedata.h"
#include "ofd/signatures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace RenderTool {

const char InvoiceSynopsis[] = "usage: ofd-render --invoice-data [--csv] INPUT.ofd...\n"
                               "       ofd-render --attachments INPUT.ofd FOLDER\n";

namespace {

void printLine(const QString &line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
}

int usage()
{
    // The status is returned so that a caller can end with "return usage()".
    std::fputs(InvoiceSynopsis, stderr);
    return ExitUsage;
}

// What one document holds, or why it could not be read.
struct InvoiceRow
{
    QString file;
    // When set, the document did not open and the members below keep their defaults. Trouble met
    // while reading an opened document is in data.error instead.
    QString error;
    Ofd::InvoiceData data;
    QString signatures; // "unsigned" or the worst of the signatures' states
    // Stays false for an unsigned document: a missing signature is reported but is no failure.
    bool signaturesFail = false;
};

InvoiceRow readInvoice(const QString &file)
{
    InvoiceRow row;
    row.file = file;
    QString error;
    const std::shared_ptr<const Ofd::Document> document = Ofd::Document::open(file, &error);
    if (!document) {
        row.error = error;
        return row;
    }
    // The fields are read whatever the signatures turn out to be; a bad state adds a warning and
    // does not withhold the data.
    row.data = Ofd::invoiceData(*document);
    if (!document->hasSignatures()) {
        row.signatures = QStringLiteral("unsigned");
        return row;
    }
    const Ofd::SignatureStatus status = Ofd::overallStatus(Ofd::verifySignatures(*document));
    row.signatures = Ofd::statusName(status);
    // Later signatures added to a valid one count as a pass; every other status is a failure.
    row.signaturesFail = status != Ofd::SignatureStatus::Valid
        && status != Ofd::SignatureStatus::ValidLaterSignatures;
    return row;
}

QString warning(const InvoiceRow &row)
{
    // Empty when there is nothing to warn of, which leaves the CSV column blank.
    if (!row.signaturesFail)
        return QString();
    return QStringLiteral("the document's signatures are %1: these fields may not be what was "
                          "signed")
        .arg(row.signatures);
}

// Plain decimals a spreadsheet reads: 526.00 as "526.00", 510.679612 in full.
QString amountNumber(const Ofd::InvoiceField &f)
{
    // A blank cell, not 0, so that a sum in a spreadsheet does not take unreadable text for an
    // amount.
    if (!f.hasNumber)
        return QString();
    const QString cents = QString::number(f.number, 'f', 2);
    // Two decimals are used only if they read back as the same number: "510.68" differs from
    // 510.679612, so that one is written with up to 15 digits.
    return cents.toDouble() == f.number ? cents : QString::number(f.number, 'g', 15);
}

QJsonObject invoiceJson(const InvoiceRow &row)
{
    QJsonObject o { { QStringLiteral("file"), row.file } };
    // A document that did not open gives an object with only "file" and "error".
    if (!row.error.isEmpty()) {
        o.insert(QStringLiteral("error"), row.error);
        return o;
    }
    o.insert(QStringLiteral("source"), Ofd::sourceName(row.data.source));
    QJsonObject fields;
    for (const Ofd::InvoiceField &f : row.data.fields) {
        if (!f.isAmount) {
            fields.insert(f.name, f.text);
            continue;
        }
        // An amount keeps its text beside the number, which is null when the text gave none, so a
        // reader can tell that from zero.
        fields.insert(f.name,
                      QJsonObject { { QStringLiteral("written"), f.text },
                                    { QStringLiteral("number"),
                                      f.hasNumber ? QJsonValue(f.number) : QJsonValue() } });
    }
    o.insert(QStringLiteral("fields"), fields);
    QJsonArray items;
    for (const Ofd::InvoiceItem &item : row.data.items) {
        QJsonObject values;
        for (const auto &v : item.values)
            values.insert(v.first, v.second);
        items.append(values);
    }
    o.insert(QStringLiteral("items"), items);
    QJsonArray conflicts;
    for (const Ofd::InvoiceConflict &c : row.data.conflicts)
        conflicts.append(QJsonObject { { QStringLiteral("field"), c.field },
                                       { QStringLiteral("record"), c.recordValue },
                                       { QStringLiteral("page"), c.pageValue } });
    o.insert(QStringLiteral("conflicts"), conflicts);
    o.insert(QStringLiteral("signatures"), row.signatures);
    if (row.signaturesFail)
        o.insert(QStringLiteral("warning"), warning(row));
    if (!row.data.error.isEmpty())
        o.insert(QStringLiteral("problems"), row.data.error);
    return o;
}

// RFC 4180: a field with a comma, quote or line break is quoted, its quotes doubled. What a
// document wrote never becomes a formula in the spreadsheet that opens the table.
QString csvField(const QString &text)
{
    // Done before the test for quoting, so that the quotes enclose the final text of the cell.
    const QString value = Ofd::spreadsheetCell(text);
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"'))
        && !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')))
        return value;
    QString quoted = value;
    // Inner quotes are doubled before the outer ones are added: a "b", c becomes "a ""b"", c" with
    // the outer pair single.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvLine(const QStringList &values)
{
    QStringList fields;
    for (const QString &v : values)
        fields.append(csvField(v));
    return fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

// The columns must match csvRow() one for one. Both loop over invoiceFieldNames() and add a second
// column where isAmountField() holds, so a change to either function needs the same change in the
// other.
QStringList csvHeader()
{
    QStringList header { QStringLiteral("file"), QStringLiteral("source"),
                         QStringLiteral("signatures"), QStringLiteral("warning") };
    for (const QString &name : Ofd::invoiceFieldNames()) {
        header.append(name);
        if (Ofd::isAmountField(name))
            header.append(name + QStringLiteral("Number"));
    }
    header << QStringLiteral("items") << QStringLiteral("conflicts") << QStringLiteral("error");
    return header;
}

QStringList csvRow(const InvoiceRow &row)
{
    QStringList values { row.file,
                         row.error.isEmpty() ? Ofd::sourceName(row.data.source) : QString(),
                         row.signatures, warning(row) };
    // Goes by the list of names and not by the fields the document has, so that every row has the
    // same columns.
    for (const QString &name : Ofd::invoiceFieldNames()) {
        const Ofd::InvoiceField &f = row.data.field(name);
        values.append(f.text);
        if (Ofd::isAmountField(name))
            values.append(amountNumber(f));
    }
    QStringList conflicts;
    for (const Ofd::InvoiceConflict &c : row.data.conflicts)
        conflicts.append(
            QStringLiteral("%1: record %2, page %3").arg(c.field, c.recordValue, c.pageValue));
    // A table row has room only for the number of items; the items themselves are in the JSON.
    values << QString::number(row.data.items.size()) << conflicts.join(QStringLiteral("; "))
           << (row.error.isEmpty() ? row.data.error : row.error);
    return values;
}

int invoiceData(const QStringList &files, bool csv)
{
    int status = 0;
    QJsonArray array;
    if (csv)
        std::fputs(csvLine(csvHeader()).toUtf8().constData(), stdout);
    // One bad document does not stop the rest. An unreadable one sets ExitDamaged, which outranks
    // ExitNotValid in either order: a failed signature and then a damaged file give 3 and then 2,
    // while the reverse stays at 2.
    for (const QString &file : files) {
        const InvoiceRow row = readInvoice(file);
        if (!row.error.isEmpty())
            status = ExitDamaged;
        else if (row.signaturesFail && status == 0)
            status = ExitNotValid;
        // CSV goes out row by row, but JSON is one array and has to wait for the last document.
        if (csv)
            std::fputs(csvLine(csvRow(row)).toUtf8().constData(), stdout);
        else
            array.append(invoiceJson(row));
    }
    if (!csv)
        std::fputs(QJsonDocument(array).toJson(QJsonDocument::Indented).constData(), stdout);
    return status;
}

// Creates a new file in folder, trying "name-2.ext", "name-3.ext", ... while the name is
// taken: O_EXCL never opens what is there, a symbolic link included. -1 with errno on failure.
int createFresh(const QString &folder, const QString &fileName, QString *path)
{
    const QFileInfo name(fileName);
    // "a.tar.gz" splits into "a.tar" and ".gz", so its second try is "a.tar-2.gz". A name such as
    // ".hidden" has no base, so the number goes at the end: ".hidden-2".
    const QString base = name.completeBaseName().isEmpty() ? fileName : name.completeBaseName();
    const QString suffix = name.completeBaseName().isEmpty() || name.suffix().isEmpty()
        ? QString()
        : QLatin1Char('.') + name.suffix();
    // *path holds the last name tried even on failure, and the caller's message uses it.
    for (int n = 1; n <= 1000; ++n) {
        *path = QDir(folder).filePath(
            n == 1 ? fileName : QStringLiteral("%1-%2%3").arg(base).arg(n).arg(suffix));
        const int fd = ::open(QFile::encodeName(*path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Only a taken name is worth another try; a full disk or a missing permission would fail
        // for the next name as well.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than it was given, so the loop goes on from where it
        // stopped.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A signal interrupted the call before anything was written; the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, or the loop might never end.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

int saveAttachments(const QString &input, const QString &folder)
{
    QString error;
    const std::shared_ptr<const Ofd::Document> document = Ofd::Document::open(input, &error);
    if (!document) {
        printLine(QStringLiteral("ofd-render: %1").arg(error));
        return ExitDamaged;
    }
    // The list is read before the folder is made, so a document that cannot be read leaves no
    // empty folder behind.
    const QVector<Ofd::Attachment> list = Ofd::attachments(*document, &error);
    if (!error.isEmpty()) {
        printLine(QStringLiteral("ofd-render: %1: %2").arg(input, error));
        return ExitDamaged;
    }
    // mkdir() makes one level only: the parent folder must exist.
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
        printLine(QStringLiteral("ofd-render: %1: cannot be made as a folder").arg(folder));
        return ExitUsage;
    }
    int status = 0;
    for (const Ofd::Attachment &a : list) {
        QByteArray bytes;
        if (!Ofd::readAttachment(*document, a, &bytes, &error)) {
            printLine(QStringLiteral("ofd-render: %1: %2").arg(input, error));
            // An attachment that cannot be read is skipped and the rest are still saved, with the
            // failure kept in the status.
            status = ExitDamaged;
            continue;
        }
        QString path;
        // The name is joined to the folder as it is, so it must be a bare file name. Two
        // attachments with one name end up as "name" and "name-2".
        const int fd = createFresh(folder, Ofd::safeFileName(a), &path);
        const bool written = fd >= 0 && writeAll(fd, bytes);
        if (fd >= 0 && (::close(fd) != 0 || !written))
            QFile::remove(path);
        if (fd < 0 || !written) {
            printLine(QStringLiteral("ofd-render: %1: cannot be written").arg(path));
            // An output that cannot be written ends the command, since the next would probably
            // fail too. Files saved before it stay.
            return ExitUsage;
        }
        std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
    }
    return status;
}

} // namespace

bool isInvoiceCommand(const QStringList &arguments)
{
    // Either option may stand anywhere among the arguments; "--csv" alone does not make an invoice
    // command.
    return arguments.contains(QStringLiteral("--invoice-data"))
        || arguments.contains(QStringLiteral("--attachments"));
}

int runInvoiceCommand(const QStringList &arguments)
{
    bool data = false, csv = false, attachments = false;
    QStringList files;
    // Options and files may come in any order. An unknown option starting with two dashes is
    // refused, while a name with a single dash counts as a file.
    for (const QString &a : arguments) {
        if (a == QLatin1String("--invoice-data"))
            data = true;
        else if (a == QLatin1String("--csv"))
            csv = true;
        else if (a == QLatin1String("--attachments"))
            attachments = true;
        else if (a.startsWith(QLatin1String("--")) && a.size() > 2)
            return usage();
        else
            files.append(a);
    }
    // The two are equal when both commands or neither were given; exactly one is required, and
    // "--csv" goes only with the data.
    if (data == attachments || (csv && !data))
        return usage();
    if (data)
        return files.isEmpty() ? usage() : invoiceData(files, csv);
    // Exactly two names, the document first and then the folder.
    return files.size() == 2 ? saveAttachments(files[0], files[1]) : usage();
}

} // namespace RenderTool
