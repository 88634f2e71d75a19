#include "passwordhash.h"

#include "dataerror.h"

#include <sodium.h>

namespace vm {
namespace {

void initSodium()
{
    static const int rc = sodium_init();
    if (rc < 0)
        throw DataError(QStringLiteral("无法初始化密码库"));
}

} // namespace

QString hashPassword(const QString &password)
{
    initSodium();
    // Half of a surrogate pair has no UTF-8 form: it would be hashed as "?",
    // and other texts would then sign in as well.
    if (!password.isValidUtf16())
        throw DataError(QStringLiteral("密码中含有无法使用的字符，请重新录入。"));
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // Interactive limits: a sign-in must stay quick on a shop's old PC.
    if (crypto_pwhash_str_alg(out, pw.constData(), size_t(pw.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw DataError(QStringLiteral("无法计算密码散列（内存不足）"));
    return QString::fromLatin1(out);
}

bool isPasswordHash(const QString &stored) { return stored.startsWith(QLatin1String("$argon2id$")); }

bool verifyPassword(const QString &typed, const QString &stored)
{
    if (!isPasswordHash(stored))
        return typed == stored; // legacy clear text, exact and case-sensitive
    if (!typed.isValidUtf16())
        return false; // no hash was ever made of such a text
    initSodium();
    const QByteArray h = stored.toLatin1();
    const QByteArray pw = typed.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), size_t(pw.size())) == 0;
}

} // namespace vm
