/*
 * Turns the engine's technical message into one translated sentence for the user. PlainWords tries
 * the patterns of a fixed table from top to bottom and returns the sentence of the first one found
 * anywhere in the message, or a general sentence when none is found.
 */
#include "engineerrors.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace EngineErrors {

namespace {

struct Kind
{
    // A regular expression, case-sensitive and searched for anywhere, so a file name in front does
    // no harm; "cancelled$" must end the message.
    const char *pattern; // matched against the engine's message
    // Only marked for translation here; PlainWords looks it up at each call, so the language
    // current then is used.
    const char *words;
};

// In the order they are tried: the first that matches names the kind of fault.
const Kind Kinds[] = {
    { "cancelled$", QT_TRANSLATE_NOOP("EngineErrors", "Opening the document was stopped.") },
    { "not enough memory",
      QT_TRANSLATE_NOOP("EngineErrors", "There is not enough memory to open this document.") },
    { "not a zip package|zip directory is damaged|zip package is empty|cannot be found in the "
      "zip directory|cannot be unpacked|is damaged \\(|checksum does not match",
      QT_TRANSLATE_NOOP("EngineErrors",
                        "The file is damaged or incomplete. It may have been cut short while "
                        "it was downloaded or copied; try to get it again.") },
    { "larger than|more than \\d+ pages|unpacks to more than|expands more than|more than \\d+ "
      "XML elements|nested deeper than|more than \\d+ entries|longer than \\d+ characters",
      QT_TRANSLATE_NOOP("EngineErrors",
                        "The document is larger or more complex than this viewer opens "
                        "safely.") },
    { "not an OFD package|root element is .*, not OFD|has no DocBody|names no DocRoot|lacks "
      "CommonData or Pages|has no pages|has no part",
      QT_TRANSLATE_NOOP("EngineErrors",
                        "This file is not an OFD document, or parts of the document are "
                        "missing.") },
    { "malformed XML|XML root element|document type declaration|undeclared entity",
      QT_TRANSLATE_NOOP("EngineErrors", "Part of the document is damaged and cannot be read.") },
};

} // namespace

QString PlainWords(const QString &engineError)
{
    // Order decides when several patterns fit: a message with both "has no part" and "malformed
    // XML" gets the missing-parts sentence, because that entry stands earlier.
    for (const Kind &kind : Kinds) {
        if (QRegularExpression(QString::fromLatin1(kind.pattern)).match(engineError).hasMatch())
            return QCoreApplication::translate("EngineErrors", kind.words);
    }
    return QCoreApplication::translate("EngineErrors", "The document cannot be read.");
}

} // namespace EngineErrors
