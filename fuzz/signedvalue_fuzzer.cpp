// Arbitrary bytes as a signature's signed value (SignedValue.dat), read by the walk of its DER
// layouts. Besides crashes, leaks, overflows and hangs, a finding is a result that breaks what
// the reader promises: a failure without its reason, or byte ranges that are not the input's.

#include "ofd/codecs/signedvalue.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "signed value: %s\n", what);
        std::abort();
    }
}

// The verifier hands these to the cryptography as they are, so each must be a range of the
// input, not bytes the reader made up.
bool inInput(const QByteArray &input, const QByteArray &range)
{
    return range.isEmpty() || input.contains(range);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    Ofd::SignedValue value;
    QString error;
    if (!Ofd::readSignedValue(input, &value, &error)) {
        check(!error.isEmpty(), "refused without a reason");
        return 0;
    }
    // An empty signature is read as it is written; verifying it fails, as it should.
    check(!value.signedBytes.isEmpty(), "read without what is signed");
    check(!Ofd::SignedValue::formatName(value.format).isEmpty(), "a format without a name");
    // CMS signs its attributes with their [0] tag made a SET, the one byte that differs.
    check(inInput(input,
                  value.format == Ofd::SignedValue::CmsSignedData ? value.signedBytes.mid(1)
                                                                  : value.signedBytes),
          "signed bytes that are not the input's");
    check(inInput(input, value.signature), "a signature that is not the input's");
    check(inInput(input, value.signerCertificate), "a certificate that is not the input's");
    check(inInput(input, value.dataHash), "a hash that is not the input's");
    check(inInput(input, value.sealSignedBytes), "seal bytes that are not the input's");
    check(inInput(input, value.sealSignature), "a seal signature that is not the input's");
    check(inInput(input, value.sealMakerCertificate), "a seal certificate that is not the input's");
    check(!value.signingTime.isValid() || value.signingTime.timeSpec() == Qt::UTC,
          "a signing time not in UTC");
    return 0;
}
