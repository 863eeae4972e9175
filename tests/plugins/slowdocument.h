#pragma once

#include <QByteArray>

namespace SlowTest {

// A page of 1.9 million small text objects, reached through two levels of composites from a
// file of a few kilobytes: at the engine's default limits, seconds of drawing or of reading its
// text (about 10 s each in an optimised build on the machine this was written on, twice that
// in a debug build). Its words are "w0" to "w99".
QByteArray slowDocument();

} // namespace SlowTest
