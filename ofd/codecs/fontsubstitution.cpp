#include "fontsubstitution.h"

namespace Ofd {
QStringList substituteFamilies(const QString &, const QString &)
{
    return {};
}
} // namespace Ofd
