/*
 * Runs the resource compiler once, splits its output into resources and compares their contents
 * with fixed expectations. The bytes pass through a bounds-checked reader, first into a flat list
 * of resources and then, for the version resource, into a tree of nodes. initTestCase() does all
 * of this and fills the members, which the other tests only read. Qt Test runs it first and runs
 * none of the others when it fails or skips. The icon directory is checked there as well, because
 * later tests look images up by size.
 */
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtEndian>
#include <QtTest>

// Compiles resources/vadirurazeva.rc with the MinGW-w64 resource compiler into a .res file
// and reads it back with the small reader below, so the icon, the version resource and the
// manifest are checked as Windows will find them in the executable.

namespace {

// Windows' numbers for the resource types. find() turns them into the "#3" form that typeOrName()
// produces for ordinals.
const int RtIcon = 3;
const int RtGroupIcon = 14;
const int RtVersion = 16;
const int RtManifest = 24;

// Reads little-endian values and UTF-16 texts from a byte array; any read past the end
// marks the reader as failed instead of reading out of bounds.
class Reader
{
public:
    // A failure is sticky: nothing sets m_ok back to true, so callers can read several fields in a
    // row and ask ok() once at the end.
    explicit Reader(const QByteArray &data, int position = 0)
        : m_data(data)
        , m_position(position)
    {
    }

    bool ok() const { return m_ok; }
    int position() const { return m_position; }
    // The position just past the last byte is allowed, as that is where a complete read ends. A
    // refused seek leaves the position as it was.
    void seek(int position)
    {
        if (position < 0 || position > m_data.size())
            m_ok = false;
        else
            m_position = position;
    }
    // Rounds up to the next multiple of four counted from base: with base 0, position 70 becomes
    // 72 and 72 stays. Moving past the end of the data fails, so the padding has to be present.
    void align4(int base = 0) { seek(base + ((m_position - base + 3) & ~3)); }

    // Indexing is valid even after a failed read, because take(1) then still returns one zero
    // byte.
    quint8 byte() { return quint8(take(1).at(0)); }
    quint16 word()
    {
        const QByteArray bytes = take(2);
        return m_ok ? qFromLittleEndian<quint16>(bytes.constData()) : 0;
    }
    quint32 dword()
    {
        const QByteArray bytes = take(4);
        return m_ok ? qFromLittleEndian<quint32>(bytes.constData()) : 0;
    }
    QByteArray take(int count)
    {
        // The earlier failure is tested too, so a reader that has failed once hands out no more
        // data even where the bytes exist.
        if (!m_ok || count < 0 || m_position + count > m_data.size()) {
            m_ok = false;
            // Keeps the requested length, filled with zeros, so that callers can index the result
            // before they check ok().
            return QByteArray(count > 0 ? count : 0, '\0');
        }
        const QByteArray bytes = m_data.mid(m_position, count);
        m_position += count;
        return bytes;
    }
    // A NUL-terminated UTF-16 text.
    QString text()
    {
        // The closing NUL is consumed but not stored, which leaves the position on the first byte
        // after it. Data that ends without a NUL also ends the loop, with the reader marked as
        // failed.
        QString result;
        while (m_ok) {
            const quint16 unit = word();
            if (unit == 0 || !m_ok)
                break;
            result.append(QChar(unit));
        }
        return result;
    }
    // A resource type or name: an ordinal (0xFFFF, then the number) shown as "#number", or
    // a text.
    QString typeOrName()
    {
        // The first word decides the form. The bytes FF FF 03 00 give "#3"; with any other first
        // word the reader goes back, because that word is already the first character of the text.
        const int start = m_position;
        if (word() == 0xFFFF)
            return QStringLiteral("#%1").arg(word());
        seek(start);
        return text();
    }

private:
    QByteArray m_data;
    int m_position;
    bool m_ok = true;
};

// One entry of the .res file. Type and name are kept as typeOrName() returns them, so an ordinal
// and a text can be compared in the same way.
struct Resource
{
    QString type;
    QString name;
    quint16 language = 0;
    QByteArray data;
};

// A .res file is a sequence of entries: a header (data size, header size, type, name,
// DWORD-aligned, then version and flag fields) followed by the data, DWORD-aligned. The
// first entry is an empty marker.
bool ParseRes(const QByteArray &file, QVector<Resource> *resources, QString *error)
{
    // An empty file gives true and an empty list, so a missing resource is noticed only by the
    // later calls of find(). After a failure the list keeps the entries read before it.
    Reader reader(file);
    while (reader.ok() && reader.position() < file.size()) {
        const int start = reader.position();
        const quint32 dataSize = reader.dword();
        const quint32 headerSize = reader.dword();
        Resource resource;
        resource.type = reader.typeOrName();
        resource.name = reader.typeOrName();
        // Type and name vary in length, so the fixed fields after them start at the next multiple
        // of four. Counting from the start of the file works because each entry is itself aligned.
        reader.align4();
        reader.dword(); // data version
        reader.word(); // memory flags
        resource.language = reader.word();
        reader.dword(); // version
        reader.dword(); // characteristics
        // The header size includes its own two size fields. With ordinals for type and name it is
        // 8 + 4 + 4 + 16 = 32 bytes; any other distance means the fields were read at the wrong
        // places.
        if (!reader.ok() || reader.position() - start != int(headerSize)) {
            *error = QStringLiteral("malformed resource header at offset %1").arg(start);
            return false;
        }
        resource.data = reader.take(int(dataSize));
        reader.align4();
        if (!reader.ok()) {
            *error = QStringLiteral("resource data past the end at offset %1").arg(start);
            return false;
        }
        // Drops the marker, which has no data and type "#0". An empty resource of another type is
        // kept.
        if (dataSize > 0 || resource.type != QLatin1String("#0"))
            resources->append(resource);
    }
    return true;
}

// One node of a version resource: length, value length, type, key, value, children.
struct VersionNode
{
    QString key;
    // 1 marks a text value, 0 a binary one; ParseVersionNode() needs it to know the unit of the
    // value's length.
    quint16 type = 0;
    QByteArray value;
    QVector<VersionNode> children;

    // Returns the first child with exactly this key, or null. The pointer refers into the children
    // list and is valid only while that list is unchanged.
    const VersionNode *child(const QString &childKey) const
    {
        for (const VersionNode &node : children) {
            if (node.key == childKey)
                return &node;
        }
        return nullptr;
    }
    // Stops at the first NUL or at the end of the value, so a text without a terminator is read
    // too. A single odd byte at the end is ignored.
    QString textValue() const
    {
        QString result;
        for (int i = 0; i + 1 < value.size(); i += 2) {
            const quint16 unit = qFromLittleEndian<quint16>(value.constData() + i);
            if (unit == 0)
                break;
            result.append(QChar(unit));
        }
        return result;
    }
};

// Calls itself for each child. The start must be a multiple of four, because padding is counted
// from the beginning of data: the root starts at 0 and children start after align4(). The end
// returned excludes the padding, which the caller skips.
bool ParseVersionNode(const QByteArray &data, int start, VersionNode *node, int *end)
{
    Reader reader(data, start);
    const quint16 length = reader.word();
    const quint16 valueLength = reader.word();
    node->type = reader.word();
    node->key = reader.text();
    reader.align4();
    // The length counts from the node's own first byte and covers its children. Less than 6 cannot
    // even hold the three words just read.
    const int limit = start + length;
    if (!reader.ok() || length < 6 || limit > data.size())
        return false;
    // Text values count UTF-16 units, binary values bytes.
    const int valueBytes = node->type == 1 ? 2 * valueLength : valueLength;
    // A text with a value length of 17 takes 34 bytes, a binary value of 52 takes 52. A length of
    // 0 leaves the value empty, as in nodes that only group children.
    node->value = reader.take(valueBytes);
    reader.align4();
    // What is left before the limit is read as children. Each starts behind its parent's header
    // and key, so the recursion moves forward through the data and comes to an end.
    while (reader.ok() && reader.position() < limit) {
        VersionNode child;
        int childEnd = 0;
        if (!ParseVersionNode(data, reader.position(), &child, &childEnd))
            return false;
        node->children.append(child);
        // The child was read with a reader of its own, so this one has to be moved past it and
        // then over the padding to the next sibling.
        reader.seek(childEnd);
        reader.align4();
    }
    *end = limit;
    // The last align4() may step over the limit by up to three bytes: a node ending at 70 leaves
    // the reader at 72. Anything further means that a value or a child reached beyond its parent.
    return reader.ok() && reader.position() <= ((limit + 3) & ~3);
}

} // namespace

// The data functions and tests depend on the members initTestCase() has filled. None of them
// changes those members, so the order among them does not matter.
class tst_WindowsResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void iconGroup();
    void iconImages_data();
    void iconImages();
    void fixedVersion();
    void stringTable();
    void versionStrings_data();
    void versionStrings();
    void translation();
    void manifest_data();
    void manifest();

private:
    // Null when nothing matches. The result points into m_resources, which stays unchanged once
    // initTestCase() has parsed the file.
    const Resource *find(int type, const QString &name) const;
    QVector<Resource> m_resources;
    // Pixel size to the id of the RtIcon resource holding that image, with 256 stored as 256 and
    // not as the directory's 0.
    QMap<int, int> m_iconIdBySize;
    VersionNode m_version;
    // Keys are the element path, "@" and the attribute name, such as
    // "assembly/trustInfo/security@name", without namespace prefixes.
    QMap<QString, QString> m_manifestAttributes;
};

const Resource *tst_WindowsResources::find(int type, const QString &name) const
{
    // The first match wins and the language is not compared.
    for (const Resource &resource : m_resources) {
        if (resource.type == QStringLiteral("#%1").arg(type) && resource.name == name)
            return &resource;
    }
    return nullptr;
}

void tst_WindowsResources::initTestCase()
{
    // WINDRES is a text fixed at build time and empty when the tool was not found. Skipping here
    // skips the whole test program.
    if (QStringLiteral(WINDRES).isEmpty())
        QSKIP("i686-w64-mingw32-windres not found: install binutils-mingw-w64-i686 "
              "(tools/deps.sh)");
    // The script is compiled with this folder on its include path. Checking for the icon first
    // names the target to build instead of leaving only the compiler's message.
    QVERIFY2(QFile::exists(QStringLiteral(RC_BINARY_DIR "/vadirurazeva.ico")),
             "the generated icon is missing: build the vadirurazeva_icons target");
    // The folder goes away when this function returns, so everything later tests need is copied
    // into members.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString res = dir.filePath(QStringLiteral("vadirurazeva.res"));
    QProcess windres;
    // Error output joins standard output, so the single readAll() in the failure message below
    // shows both.
    windres.setProcessChannelMode(QProcess::MergedChannels);
    windres.start(QStringLiteral(WINDRES),
                  { QStringLiteral("--input-format=rc"), QStringLiteral("--output-format=res"),
                    QStringLiteral("--include-dir=" RC_BINARY_DIR),
                    QStringLiteral("--include-dir=" RC_SOURCE_DIR),
                    QStringLiteral("--input=" RC_FILE), QStringLiteral("--output=") + res });
    QVERIFY(windres.waitForFinished(120000));
    QVERIFY2(windres.exitStatus() == QProcess::NormalExit && windres.exitCode() == 0,
             windres.readAll().constData());

    QFile file(res);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString error;
    QVERIFY2(ParseRes(file.readAll(), &m_resources, &error), qPrintable(error));

    // The group's directory: a 6-byte header (reserved, type 1, count), then one 14-byte
    // entry per image: width, height (0 means 256), colours, reserved, planes, bit count,
    // size, icon id.
    const Resource *group = find(RtGroupIcon, QStringLiteral("IDI_ICON1"));
    QVERIFY2(group, "no icon group named IDI_ICON1");
    Reader reader(group->data);
    QCOMPARE(reader.word(), quint16(0));
    QCOMPARE(reader.word(), quint16(1));
    // The count drives the loop, and ok() is checked for every entry, so a directory shorter than
    // it claims fails instead of yielding zeros.
    const int count = reader.word();
    for (int i = 0; i < count; ++i) {
        const int width = reader.byte();
        const int height = reader.byte();
        // Skips colours and reserved, one byte each, then planes and bit count, two bytes each.
        reader.take(6);
        const quint32 bytes = reader.dword();
        const int id = reader.word();
        QVERIFY(reader.ok());
        QCOMPARE(width, height);
        // A byte cannot hold 256, so the format writes it as 0.
        const int size = width == 0 ? 256 : width;
        // Without this check a second image of the same size would silently replace the first in
        // the map.
        QVERIFY2(!m_iconIdBySize.contains(size), "two images of one size");
        m_iconIdBySize.insert(size, id);
        const Resource *image = find(RtIcon, QStringLiteral("#%1").arg(id));
        QVERIFY2(image, qPrintable(QStringLiteral("no icon image %1").arg(id)));
        // The directory repeats each image's size, and it must agree with the resource that the id
        // leads to.
        QCOMPARE(quint32(image->data.size()), bytes);
    }

    const Resource *version = find(RtVersion, QStringLiteral("#1"));
    QVERIFY2(version, "no version resource with id 1");
    int end = 0;
    QVERIFY2(ParseVersionNode(version->data, 0, &m_version, &end), "malformed version resource");

    const Resource *manifest = find(RtManifest, QStringLiteral("#1"));
    QVERIFY2(manifest, "no manifest with id 1 (CREATEPROCESS_MANIFEST_RESOURCE_ID)");
    QXmlStreamReader xml(manifest->data);
    // The names of the elements open at this point, outermost first. A start element adds its name
    // and an end element removes it, so the joined list is the path of the current element.
    QStringList path;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            path.append(xml.name().toString());
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                m_manifestAttributes.insert(path.join(QLatin1Char('/')) + QLatin1Char('@')
                                                + attribute.name().toString(),
                                            attribute.value().toString());
        } else if (xml.isEndElement()) {
            path.removeLast();
        }
    }
    // Malformed XML also ends the loop, so only this check tells a complete manifest from one that
    // broke off.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
}

void tst_WindowsResources::iconGroup()
{
    // QMap returns its keys in ascending order, so one comparison finds both a missing and an
    // extra size.
    QCOMPARE(m_iconIdBySize.keys(), (QList<int> { 16, 32, 48, 64, 128, 256 }));
}

void tst_WindowsResources::iconImages_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("png");
    for (int size : { 16, 32, 48, 64, 128 })
        QTest::addRow("%d, bitmap", size) << size << false;
    // Windows reads the large image only as PNG.
    QTest::newRow("256, PNG") << 256 << true;
}

void tst_WindowsResources::iconImages()
{
    QFETCH(int, size);
    QFETCH(bool, png);
    QVERIFY(m_iconIdBySize.contains(size));
    const Resource *image = find(RtIcon, QStringLiteral("#%1").arg(m_iconIdBySize.value(size)));
    QVERIFY(image);
    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // Works in both directions: the large image must have the PNG signature and the smaller ones
    // must not.
    QCOMPARE(image->data.startsWith(signature), png);
    Reader reader(image->data);
    // Offset 12 skips the 8-byte signature and the chunk's 4-byte length.
    if (png) {
        // The first chunk is IHDR; width and height are big-endian.
        reader.seek(12);
        QCOMPARE(reader.take(4), QByteArray("IHDR"));
        const QByteArray dimensions = reader.take(8);
        QVERIFY(reader.ok());
        QCOMPARE(qFromBigEndian<quint32>(dimensions.constData()), quint32(size));
        QCOMPARE(qFromBigEndian<quint32>(dimensions.constData() + 4), quint32(size));
    } else {
        // BITMAPINFOHEADER: the height counts the colour and the mask rows.
        QCOMPARE(reader.dword(), quint32(40));
        // For the 32-pixel image the header must say width 32 and height 64, then one plane and 32
        // bits per pixel.
        QCOMPARE(reader.dword(), quint32(size));
        QCOMPARE(reader.dword(), quint32(2 * size));
        QCOMPARE(reader.word(), quint16(1));
        QCOMPARE(reader.word(), quint16(32));
        QVERIFY(reader.ok());
    }
}

void tst_WindowsResources::fixedVersion()
{
    QCOMPARE(m_version.key, QStringLiteral("VS_VERSION_INFO"));
    // The fixed part is 13 DWORDs. Its size is checked first, so the reads below stay inside it.
    QCOMPARE(m_version.value.size(), 52);
    Reader reader(m_version.value);
    // The signature that opens the structure; a match shows that the value starts at the right
    // offset.
    QCOMPARE(reader.dword(), quint32(0xFEEF04BD));
    reader.dword(); // structure version
    const quint32 fileMs = reader.dword();
    const quint32 fileLs = reader.dword();
    const quint32 productMs = reader.dword();
    const quint32 productLs = reader.dword();
    reader.take(12); // flags mask, flags, OS
    const quint32 fileType = reader.dword();
    QVERIFY(reader.ok());
    // The four numbers of the version text, read as decimals ("0625" is 625): the first two in
    // the high words, the last two in the low ones.
    const QStringList parts = QStringLiteral(PRODUCT_VERSION).split(QLatin1Char('.'));
    QCOMPARE(parts.size(), 4);
    quint32 numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).toUInt(&ok, 10);
        // A number above 0xFFFF would spill into its neighbour when the pairs are packed below.
        QVERIFY2(ok && numbers[i] <= 0xFFFF, qPrintable(parts.at(i)));
    }
    // For a version of 1.2.3.0625 the high half is 0x00010002 and the low half 0x00030271, as 625
    // is 0x271.
    const quint32 high = numbers[0] << 16 | numbers[1];
    const quint32 low = numbers[2] << 16 | numbers[3];
    QCOMPARE(fileMs, high);
    QCOMPARE(fileLs, low);
    QCOMPARE(productMs, high);
    QCOMPARE(productLs, low);
    QCOMPARE(fileType, quint32(1)); // VFT_APP
}

void tst_WindowsResources::stringTable()
{
    const VersionNode *strings = m_version.child(QStringLiteral("StringFileInfo"));
    QVERIFY(strings);
    // A single table is expected. Checking the count first also keeps first() from being called on
    // an empty list.
    QCOMPARE(strings->children.size(), 1);
    // Language 0x0804 and code page 0x04b0 in hexadecimal, the same pair that translation() reads
    // as numbers.
    QCOMPARE(strings->children.first().key, QStringLiteral("080404b0"));
}

void tst_WindowsResources::versionStrings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("FileVersion") << "FileVersion" << PRODUCT_VERSION;
    QTest::newRow("ProductVersion") << "ProductVersion" << PRODUCT_VERSION;
    QTest::newRow("OriginalFilename") << "OriginalFilename"
                                      << "vadirurazeva.exe";
    QTest::newRow("ProductName") << "ProductName"
                                 << "vadirurazeva";
    QTest::newRow("InternalName") << "InternalName"
                                  << "vadirurazeva";
    // Texts of our choice: present and not empty is what Windows' file properties need.
    QTest::newRow("CompanyName") << "CompanyName" << QString();
    QTest::newRow("FileDescription") << "FileDescription" << QString();
    QTest::newRow("LegalCopyright") << "LegalCopyright" << QString();
}

void tst_WindowsResources::versionStrings()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    const VersionNode *strings = m_version.child(QStringLiteral("StringFileInfo"));
    QVERIFY(strings);
    const VersionNode *table = strings->child(QStringLiteral("080404b0"));
    QVERIFY(table);
    const VersionNode *entry = table->child(key);
    QVERIFY2(entry, qPrintable(key + QStringLiteral(" missing")));
    // The type must say text, since it also decided how many bytes were taken for the value.
    QCOMPARE(entry->type, quint16(1));
    if (value.isEmpty())
        QVERIFY(!entry->textValue().trimmed().isEmpty());
    else
        QCOMPARE(entry->textValue(), value);
}

// Windows uses this pair to choose the string table, so it has to match the table's key: 0x0804 is
// the language, and 1200 is 0x04b0, the code page for UTF-16.
void tst_WindowsResources::translation()
{
    const VersionNode *variables = m_version.child(QStringLiteral("VarFileInfo"));
    QVERIFY(variables);
    const VersionNode *translation = variables->child(QStringLiteral("Translation"));
    QVERIFY(translation);
    QCOMPARE(translation->value.size(), 4);
    Reader reader(translation->value);
    QCOMPARE(reader.word(), quint16(0x0804));
    QCOMPARE(reader.word(), quint16(1200));
}

void tst_WindowsResources::manifest_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QStringList>("accepted");
    // Both prefixes end in "@", so adding an attribute name gives exactly the kind of key
    // initTestCase() stores.
    const QString level = QStringLiteral(
        "assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel@");
    const QString controls
        = QStringLiteral("assembly/dependency/dependentAssembly/assemblyIdentity@");
    QTest::newRow("level") << level + "level" << QStringList { "asInvoker" };
    QTest::newRow("uiAccess") << level + "uiAccess" << QStringList { "false" };
    QTest::newRow("controls name")
        << controls + "name" << QStringList { "Microsoft.Windows.Common-Controls" };
    QTest::newRow("controls version") << controls + "version" << QStringList { "6.0.0.0" };
    QTest::newRow("controls type") << controls + "type" << QStringList { "win32" };
    // The only row with two accepted values: either the wildcard or the 32-bit architecture will
    // do.
    QTest::newRow("controls architecture")
        << controls + "processorArchitecture" << QStringList { "*", "x86" };
    QTest::newRow("controls key") << controls + "publicKeyToken"
                                  << QStringList { "6595b64144ccf1df" };
    QTest::newRow("controls language") << controls + "language" << QStringList { "*" };
}

void tst_WindowsResources::manifest()
{
    QFETCH(QString, attribute);
    QFETCH(QStringList, accepted);
    // Asked separately because value() returns an empty text for a missing key, which would hide
    // that the attribute is absent.
    QVERIFY2(m_manifestAttributes.contains(attribute), qPrintable(attribute + " missing"));
    QVERIFY2(accepted.contains(m_manifestAttributes.value(attribute)),
             qPrintable(m_manifestAttributes.value(attribute)));
}

QTEST_GUILESS_MAIN(tst_WindowsResources)
#include "tst_windowsresources.moc"
