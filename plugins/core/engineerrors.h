#pragma once

#include <QString>

// What the engine says went wrong with a document, as a person can act on it, in the user's
// language: "the file is damaged or incomplete" rather than "not a zip package (error -1000)".
// The engine's own words stay where a developer looks for them (the log, Properties, a tab's
// details line).
namespace EngineErrors {

// The plain words for an engine error, with or without the file name the engine puts first.
QString PlainWords(const QString &engineError);

} // namespace EngineErrors
